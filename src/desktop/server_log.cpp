/*
 * Opens server.log for appending under the log folder and writes whole lines or pieces of long
 * lines to it. The writing calls take an optional handle and do nothing without one, so callers
 * need not check whether the log could be opened.
 */
#include "desktop/server_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "desktop/folders.hpp"
#include "shell/process.hpp"

namespace korvella::desktop {

std::optional<LogHandle> open_server_log(shell::App& app) {
  auto folder = log_folder(app);
  if (!folder) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return std::nullopt;
  auto path = *folder / SERVER_LOG_FILE;
  // O_APPEND puts every write at the current end, even with several handles open at once, one per
  // reader; O_CLOEXEC keeps the descriptor out of spawned processes.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  return LogHandle(fd);
}

void append_log_line(const std::optional<LogHandle>& log, std::string_view text) {
  append_log_piece(log, text, true);
}

void append_log_piece(const std::optional<LogHandle>& log, std::string_view text, bool ends_line) {
  if (!log || !*log) return;
  if (!ends_line) {
    (void)shell::write_all(log->get(), text);
    return;
  }
  // The copy lets the line and its "\n" go out in one write, so they are never split.
  std::string line(text);
  line += '\n';
  (void)shell::write_all(log->get(), line);
}

void log_program_line(shell::App& app, std::string_view message) {
  // Opens a new handle on each call; it closes when the function returns.
  auto log = open_server_log(app);
  std::string line(PROGRAM_LINE_PREFIX);
  line += message;
  append_log_line(log, line);
}

}  // namespace korvella::desktop
