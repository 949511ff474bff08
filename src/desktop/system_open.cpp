#include "desktop/system_open.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "shell/process.hpp"

namespace korvella::desktop {
namespace {

// The first executable of that name in PATH, as a shell would find it. Empty
// entries (the current folder) are skipped on purpose.
std::optional<std::filesystem::path> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view entries = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!entries.empty()) {
    auto colon = entries.find(':');
    auto folder = entries.substr(0, colon);
    entries = colon == std::string_view::npos ? std::string_view{} : entries.substr(colon + 1);
    if (folder.empty()) continue;
    auto candidate = std::filesystem::path(folder) / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

}  // namespace

shell::Result<void> start_system_open(const std::string& argument) {
  auto program = find_in_path(SYSTEM_OPEN_COMMAND);
  if (!program) return std::unexpected(shell::system_error_text(ENOENT));
  return shell::spawn_detached(*program, {argument});
}

}  // namespace korvella::desktop
