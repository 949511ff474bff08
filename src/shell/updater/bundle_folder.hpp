#pragma once
// The application bundle as the updater sees it: a folder that an update
// replaces whole, so it must hold nothing but the bundle's own entries.
#include <expected>
#include <filesystem>
#include <string>

namespace shell::updater {

// The bundle path made absolute and normal, without a final slash.
[[nodiscard]] std::filesystem::path normal_bundle_path(const std::filesystem::path& bundle);

// The bundle path made normal, when it names a folder; else the error text
// of the install.
[[nodiscard]] std::expected<std::filesystem::path, std::string> existing_bundle(const std::filesystem::path& bundle);

// Ok when the folder holds no entry but those of BUNDLE_ENTRIES; else an
// error text that names what else lies there. A program unpacked into a
// folder of other things (~/bin, /opt) runs, but an update would delete them.
[[nodiscard]] std::expected<void, std::string> holds_only_bundle_entries(const std::filesystem::path& bundle);

}  // namespace shell::updater
