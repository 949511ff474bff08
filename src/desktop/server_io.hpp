#pragma once
// The conversation with the built-in server over its standard streams:
// numbered commands with tagged replies, the ready line, and the end of the
// server's output.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/server_log.hpp"
#include "desktop/state.hpp"
#include "shell/app.hpp"
#include "shell/unique_fd.hpp"

namespace korvella::desktop {

inline constexpr std::chrono::milliseconds EXIT_REPORT_DELAY_MILLIS{200};

inline constexpr std::string_view READY_PREFIX = "KV_READY ";
inline constexpr std::string_view REPLY_PREFIX = "KV_SICHERUNG ";

inline constexpr std::string_view SERVER_NOT_RUNNING_TEXT = "Der eingebaute Server läuft nicht.";
inline constexpr std::string_view SERVER_NO_INPUT_TEXT = "Der eingebaute Server nimmt keine Befehle an.";
inline constexpr std::string_view NO_REPLY_IN_TIME_TEXT = "Der Server hat nicht rechtzeitig geantwortet.";
inline constexpr std::string_view ENDED_BEFORE_REPLY_TEXT = "Der Server hat sich beendet, bevor er antworten konnte.";
inline constexpr std::string_view ALREADY_RUNNING_TEXT = "Korvella läuft bereits mit diesen Daten.";
inline constexpr std::string_view ENDED_TEXT = "Der Server hat sich beendet.";
inline constexpr int ALREADY_RUNNING_EXIT_CODE = 3;

// "Der Server hat den Auftrag nicht bekommen (<error>)."
[[nodiscard]] std::string command_not_delivered_text(std::string_view system_error);
// "Der Server hat sich beendet (Code <code>)."
[[nodiscard]] std::string ended_with_code_text(int code);

// Writes "<name> <id>[ <argument>]\n" and waits up to timeout_seconds for the
// reply with that id: its text, or the failure text or a message above.
[[nodiscard]] shell::Result<std::string> send_server_command(shell::App& app, std::string_view name,
                                                             std::optional<std::string_view> argument,
                                                             std::uint64_t timeout_seconds);

// A reply line after "KV_SICHERUNG ": request id, success, text.
struct ParsedReply {
  std::uint64_t id = 0;
  bool ok = false;
  std::string text;
  bool operator==(const ParsedReply&) const = default;
};
// None when the line does not carry a valid request id.
[[nodiscard]] std::optional<ParsedReply> parse_reply_line(std::string_view rest);

struct StdoutReader {
  shell::AppHandle app;
  std::shared_ptr<RecentLines> recent;
  shell::UniqueFd stdout_read;
  std::optional<LogHandle> log;
  std::uint64_t child = 0;  // serial of the child that this start recorded
};

struct StderrReader {
  std::shared_ptr<RecentLines> recent;
  shell::UniqueFd stderr_read;
  std::optional<LogHandle> log;
};

// Thread bodies, one each per server start; they end with their stream.
void read_server_stdout(StdoutReader reader);
void read_server_stderr(StderrReader reader);

}  // namespace korvella::desktop
