#pragma once
// Folders that an installation under the old bundle identifier left behind
// are moved to the current identifier's places.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace korvella::desktop {

inline constexpr std::string_view OLD_IDENTIFIER = "de.korvella.app";

// For each resolved folder in turn (none: skipped): its sibling OLD_IDENTIFIER
// is renamed to it when that sibling is a directory and the folder does not
// exist. One line per rename, success or failure, goes to messages.
void move_old_folders(const std::vector<std::optional<std::filesystem::path>>& folders, std::ostream& messages);

// The same for the app's data, settings and log folders, in that order; does
// nothing while KORVELLA_DATA_DIR is set, even to an empty value.
void move_folders_of_old_identifier(shell::App& app, std::ostream& messages);

}  // namespace korvella::desktop
