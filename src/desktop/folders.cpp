/*
 * Resolves where data and logs go. KORVELLA_DATA_DIR, read afresh on every call, takes precedence
 * over the app's standard data and log folders.
 */
#include "desktop/folders.hpp"

#include <cstdlib>

namespace korvella::desktop {

std::optional<std::string> data_dir_override() {
  const char* value = std::getenv(std::string(DATA_DIR_VARIABLE).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

shell::Result<std::filesystem::path> data_folder(shell::App& app) {
  // The override is used exactly as given, even when it is empty.
  if (auto value = data_dir_override()) return std::filesystem::path(*value);
  return app.standard_folder(shell::StandardFolder::AppData);
}

shell::Result<std::filesystem::path> log_folder(shell::App& app) {
  if (auto value = data_dir_override()) {
    // One "/" between them, none doubled; an empty value gives "protokoll".
    if (!value->empty() && value->back() != '/') *value += '/';
    // Example: "/tmp/k" gives "/tmp/k/protokoll", and "/tmp/k/" gives the same.
    return std::filesystem::path(*value + std::string(LOG_SUBFOLDER));
  }
  return app.standard_folder(shell::StandardFolder::AppLog);
}

}  // namespace korvella::desktop
