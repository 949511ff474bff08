#pragma once
// Replaces the application bundle folder with the contents of a package.
//
// The install runs on an InstallSite: the lock on the bundle's parent folder
// and a staging folder beside the bundle (the package's own, taken by its
// download, or one taken here). It refuses a bundle folder that holds more
// than a bundle, unpacks into the staging folder (same file system), checks
// that every entry of the package arrived, and swaps the new folder in by
// renames; on any failure the old bundle stays as it was. With
// renameat2(RENAME_EXCHANGE) the bundle path always names a complete bundle,
// old or new, whenever the process is killed.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/updater/package.hpp"
#include "shell/updater/package_extract.hpp"

namespace shell::updater {

// The folder of the running executable.
[[nodiscard]] std::expected<std::filesystem::path, std::string> running_bundle_dir();

[[nodiscard]] std::expected<void, std::string> install_bundle(const std::filesystem::path& bundle,
                                                            const Package& package);

// --- test hooks -----------------------------------------------------------
enum class InstallStep {
  UnpackEntry,   // each entry of the package, in the extraction thread
  Verify,        // the unpacked folder is checked against the package
  Exchange,      // the atomic swap
  MoveOldAside,  // fallback, first rename: bundle -> staging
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
