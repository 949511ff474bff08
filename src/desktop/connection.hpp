#pragma once
// The connection file verbindung.json: which server the main window shows.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace korvella::desktop {

inline constexpr std::string_view CONNECTION_FILE_NAME = "verbindung.json";
// Far above any real connection file; a larger file reads as none.
inline constexpr std::size_t CONNECTION_FILE_MAX_BYTES = 64 * 1024;

struct Connection {
  std::optional<std::string> server;  // none: the built-in server
};

// The file in the settings folder, which is created when missing.
[[nodiscard]] shell::Result<std::filesystem::path> connection_file_path(shell::App& app);

// Never fails and never blocks: anything missing, unreadable, not a regular
// file, larger than CONNECTION_FILE_MAX_BYTES or not accepted reads as none.
[[nodiscard]] Connection read_connection(shell::App& app);

// The strict reading of the file's text; none when the text is not accepted.
[[nodiscard]] std::optional<Connection> parse_connection_text(std::string_view text);

// "{\n  \"server\": <value>\n}", without a final line break.
[[nodiscard]] std::string write_connection_json(const Connection& connection);

// Creates or truncates the file and writes the record; the error is the
// operating system's text.
shell::Result<void> write_connection(shell::App& app, const Connection& connection);

}  // namespace korvella::desktop
