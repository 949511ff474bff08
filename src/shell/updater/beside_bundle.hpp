#pragma once
// What the updater keeps beside the application bundle while it works: a
// folder for the unpacked new version, a folder for the old one (the rename
// fallback) and the downloaded package. They lie in the bundle's parent
// folder, on the bundle's file system, so the swap is a rename and a large
// package never lands in a /tmp that lives in memory. Each is named
// ".<bundle>.<kind>-XXXXXX", which is how leftovers are recognised.
#include <expected>
#include <filesystem>
#include <string>

namespace shell::updater {

enum class BesideKind {
  Update,    // folder: the new version, unpacked; after the swap, the old one
  Old,       // folder: the old version during the two-rename fallback
  Download,  // file: the package; unlinked right after it is made
};

// The bundle path made absolute and normal, without a final slash, when it
// names a folder; else the error text of the install.
[[nodiscard]] std::expected<std::filesystem::path, std::string> existing_bundle(const std::filesystem::path& bundle);

// The template for mkdtemp or mkostemp: "<parent>/.<bundle>.<kind>-XXXXXX".
[[nodiscard]] std::string beside_template(const std::filesystem::path& bundle, BesideKind kind);

// Removes what an interrupted install left beside the bundle: folders with
// the names of Update and Old, files with the name of Download, and nothing
// else. Best effort: what cannot be removed stays.
void remove_leftovers_beside(const std::filesystem::path& bundle);

}  // namespace shell::updater
