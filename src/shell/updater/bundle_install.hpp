#pragma once
// Replaces the application bundle folder with the contents of a package.
//
// What an interrupted install left beside the bundle is removed first. The
// package is unpacked into a new folder beside the bundle (same filesystem),
// checked, and swapped in by renames; on any failure the old bundle stays as
// it was. With renameat2(RENAME_EXCHANGE) the bundle path
// always names a complete bundle, old or new, whenever the process is killed.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/updater/package.hpp"
#include "shell/updater/package_extract.hpp"

namespace shell::updater {

inline constexpr std::string_view BUNDLE_EXECUTABLE = "korvella";

// The folder of the running executable.
[[nodiscard]] std::expected<std::filesystem::path, std::string> running_bundle_dir();

[[nodiscard]] std::expected<void, std::string> install_bundle(const std::filesystem::path& bundle,
                                                            const Package& package);

// --- test hooks -----------------------------------------------------------
enum class InstallStep {
  UnpackEntry,   // each entry of the package, in the extraction thread
  Exchange,      // the atomic swap
  MoveOldAside,  // fallback, first rename: bundle -> old
  MoveNewIn,     // fallback, second rename: new -> bundle
  RemoveOld,     // after the swap
};

struct InstallHooksForTesting {
  bool without_exchange = false;  // take the two-rename fallback
  std::uint64_t max_unpacked_bytes = MAX_UNPACKED_BYTES;
  // Called before each step; an error text makes that step fail with it.
  std::function<std::optional<std::string>(InstallStep)> before;
};

[[nodiscard]] std::expected<void, std::string> install_bundle_for_testing(const std::filesystem::path& bundle,
                                                                        const Package& package,
                                                                        const InstallHooksForTesting& hooks);

}  // namespace shell::updater
