/*
 * Renames a leftover sibling directory named OLD_IDENTIFIER into the app's data, settings and log
 * folders when the new folder does not exist yet. move_folders_of_old_identifier resolves those
 * three folders, and a lookup that fails becomes none. move_old_folders then walks them in order
 * and hands each present one to move_one, which checks, renames and reports on messages.
 */
#include "desktop/folder_move.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "desktop/folders.hpp"
#include "shell/process.hpp"

namespace korvella::desktop {
namespace {

void move_one(const std::filesystem::path& folder, std::ostream& messages) {
  if (!folder.has_relative_path()) return;  // the root has no parent
  auto old_folder = folder.parent_path() / OLD_IDENTIFIER;
  struct stat info {};
  // Only a real directory is moved. If the new folder exists in any form, even as a plain file, it
  // is left as it is.
  if (::stat(old_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if (::stat(folder.c_str(), &info) == 0) return;
  if (std::rename(old_folder.c_str(), folder.c_str()) == 0) {
    messages << "Ordner umgezogen: " << old_folder.string() << " \u2192 " << folder.string() << '\n';
  } else {
    auto error = shell::system_error_text(errno);
    messages << "Ordner " << old_folder.string() << " ließ sich nicht umziehen: " << error << '\n';
  }
  // Flushed after each folder, so a report shows up even if a later step goes wrong.
  messages.flush();
}

}  // namespace

void move_old_folders(const std::vector<std::optional<std::filesystem::path>>& folders, std::ostream& messages) {
  for (const auto& folder : folders) {
    if (folder) move_one(*folder, messages);
  }
}

void move_folders_of_old_identifier(shell::App& app, std::ostream& messages) {
  // With KORVELLA_DATA_DIR set, data_folder and log_folder no longer use the standard folders, so
  // nothing is moved.
  if (data_dir_override()) return;
  std::vector<std::optional<std::filesystem::path>> folders;
  for (auto which : {shell::StandardFolder::AppData, shell::StandardFolder::AppConfig, shell::StandardFolder::AppLog}) {
    auto folder = app.standard_folder(which);
    // A folder that fails to resolve keeps its place as none, and move_old_folders skips it.
    folders.push_back(folder ? std::optional(*folder) : std::nullopt);
  }
  move_old_folders(folders, messages);
}

}  // namespace korvella::desktop
