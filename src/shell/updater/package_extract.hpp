#pragma once
// Unpacks an update package (a gzip tar of the bundle's contents) into an
// empty folder, refusing anything that could land outside it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace shell::updater {

// Far above any real bundle; a package that unpacks to more is refused.
inline constexpr std::uint64_t MAX_UNPACKED_BYTES = std::uint64_t{4} << 30;

// Called before each entry; an error text refuses the package with it.
using EntryHook = std::function<std::optional<std::string>()>;

// What a package put into its folder: each entry's name (as
// checked_entry_name gives it) and its kind (S_IFREG, S_IFDIR or S_IFLNK).
using UnpackedEntries = std::map<std::string, mode_t>;

// Unpacks the package file (read from its start) into the folder on a
// thread of its own. Refuses absolute names, ".." components, hard links,
// links that leave their folder, every kind of entry but files, folders and
// links, and more than max_unpacked_bytes in all, counted as it is written.
// An exception in that thread ends it as an error text.
[[nodiscard]] std::expected<UnpackedEntries, std::string> extract_package(int package_fd,
                                                                        const std::filesystem::path& into,
                                                                        std::uint64_t max_unpacked_bytes,
                                                                        const EntryHook& before_entry = {});

// Ok when every entry is in the folder with its kind; else an error text
// that names the first one missing.
[[nodiscard]] std::expected<void, std::string> holds_every_entry(const std::filesystem::path& folder,
                                                               const UnpackedEntries& entries);

// The entry's name without leading "./"; an error names the entry when it is
// refused. An empty result is the archive's root folder itself.
[[nodiscard]] std::expected<std::string, std::string> checked_entry_name(std::string_view name);

// A link target may only point down from the link's own folder: relative,
// without "..", so no chain of links leaves the package's folder.
[[nodiscard]] bool link_target_stays_inside(std::string_view target);

}  // namespace shell::updater
