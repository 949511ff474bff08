#pragma once
// Folders that an installation under the old bundle identifier left behind
// are moved to the current identifier's places.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace korvella::desktop {

inline constexpr std::string_view OLD_IDENTIFIER = "de.korvella.app";

// For each resolved folder in turn (none: skipped): its sibling OLD_IDENTIFIER
// is renamed to it when that sibling is a directory and the folder does not
// exist. One line per rename, success or failure, goes to messages.
void move_old_folders(const std::vector<std::optional<std::filesystem::path>>& folders, std::ostream& messages);

}  // namespace korvella::desktop
