#pragma once
// server.log: the server's output lines and the program's own remarks.
#include <optional>
#include <string_view>

#include "shell/app.hpp"
#include "shell/unique_fd.hpp"

namespace korvella::desktop {

inline constexpr std::string_view SERVER_LOG_FILE = "server.log";
inline constexpr std::string_view PROGRAM_LINE_PREFIX = "[Programm] ";

// An open handle that appends to server.log.
using LogHandle = shell::UniqueFd;

// Creates the log folder when needed; none when anything fails.
[[nodiscard]] std::optional<LogHandle> open_server_log(shell::App& app);

// Appends the text and "\n" in one write; nothing happens without a handle,
// and a failed write is ignored.
void append_log_line(const std::optional<LogHandle>& log, std::string_view text);
// The same for a piece of a long line: "\n" only after the piece that ends it.
void append_log_piece(const std::optional<LogHandle>& log, std::string_view text, bool ends_line);

// Appends "[Programm] " + message; never fails visibly.
void log_program_line(shell::App& app, std::string_view message);

}  // namespace korvella::desktop
