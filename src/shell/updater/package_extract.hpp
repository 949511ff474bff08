#pragma once
// Unpacks an update package (a gzip tar of the bundle's contents) into an
// empty folder, refusing anything that could land outside it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace shell::updater {

// Refuses absolute names, ".." components, hard links, links that leave
// their folder, and every kind of entry but files, folders and links.
[[nodiscard]] std::expected<void, std::string> extract_package(std::span<const std::uint8_t> package,
                                                             const std::filesystem::path& into);

// The entry's name without leading "./"; an error names the entry when it is
// refused. An empty result is the archive's root folder itself.
[[nodiscard]] std::expected<std::string, std::string> checked_entry_name(std::string_view name);

// A link target may only point down from the link's own folder: relative,
// without "..", so no chain of links leaves the package's folder.
[[nodiscard]] bool link_target_stays_inside(std::string_view target);

}  // namespace shell::updater
