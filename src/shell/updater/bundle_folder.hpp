#pragma once
// The application bundle as the updater sees it: a folder that an update
// replaces whole, so it must hold nothing but the bundle's own entries.
#include <expected>
#include <filesystem>
#include <string>

namespace shell::updater {

// The bundle path made absolute and normal, without a final slash.
[[nodiscard]] std::filesystem::path normal_bundle_path(const std::filesystem::path& bundle);

// Ok when the bundle is a folder that holds no entry but those of
// BUNDLE_ENTRIES; else an error text that says what is wrong, naming what
// else lies there. A program unpacked into a folder of other things (~/bin,
// /opt) runs, but an update would delete them.
[[nodiscard]] std::expected<void, std::string> check_bundle_folder(const std::filesystem::path& bundle);

}  // namespace shell::updater
