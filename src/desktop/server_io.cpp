/*
 * Sends numbered commands to the built-in server over its standard input and waits for the reply
 * tagged with the same id. send_server_command takes a fresh id, and deliver registers a reply
 * sender in pending_replies and writes the line while holding the process lock. The caller then
 * waits on the matching future with a time limit, and the entry is removed again however the wait
 * ends. parse_reply_line splits a reply line into its id, success flag and text.
 */
#include "desktop/server_io.hpp"

#include <charconv>
#include <future>

#include "desktop/server_lines.hpp"
#include "shell/guarded.hpp"
#include "shell/process.hpp"
#include "shell/text/text.hpp"

namespace korvella::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the one reply; none after the time limit or when the sender was
// dropped unanswered. A limit whose deadline cannot be represented means no limit.
std::optional<ServerReply> wait_for_reply(std::future<ServerReply>& receiver, std::uint64_t timeout_seconds) {
  auto now = Clock::now();
  // Seconds left before the clock's maximum; a timeout at or beyond that waits without limit
  // instead of overflowing the deadline.
  auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
  if (timeout_seconds >= static_cast<std::uint64_t>(room)) {
    receiver.wait();
  } else if (receiver.wait_until(now + std::chrono::seconds(timeout_seconds)) != std::future_status::ready) {
    return std::nullopt;
  }
  try {
    return receiver.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

std::string command_line(std::string_view name, std::uint64_t id, std::optional<std::string_view> argument) {
  // Example: name "n", id 7 and argument "a b" give "n 7 a b\n"; without an argument the result is
  // "n 7\n".
  std::string line(name);
  line += ' ';
  line += std::to_string(id);
  if (argument) {
    line += ' ';
    line += *argument;
  }
  line += '\n';
  return line;
}

// Registers the reply channel and writes the command line, both under
// `process`, so a reply cannot come before its entry exists.
shell::Result<void> deliver(AppState& state, std::uint64_t id, ReplySender sender, std::string_view line) {
  auto process = state.process.lock();
  if (process.poisoned()) return std::unexpected(std::string(shell::POISONED_LOCK_TEXT));
  // url is cleared once a server starts ending, so no new command goes to a server on its way
  // down.
  if (!process->url) return std::unexpected(std::string(SERVER_NOT_RUNNING_TEXT));
  if (!process->stdin_pipe) return std::unexpected(std::string(SERVER_NO_INPUT_TEXT));
  {
    auto replies = state.pending_replies.lock();
    if (replies.poisoned()) return std::unexpected(std::string(shell::POISONED_LOCK_TEXT));
    (*replies)[id] = std::move(sender);
  }
  // Written while process is still locked, so the pipe cannot be reset or replaced between the
  // check and the write.
  auto written = shell::write_all(process->stdin_pipe->get(), line);
  if (written) return {};
  // A failed write removes the entry again, so no sender waits for a reply that cannot come.
  auto replies = state.pending_replies.lock();
  if (replies.poisoned()) return std::unexpected(std::string(shell::POISONED_LOCK_TEXT));
  replies->erase(id);
  return std::unexpected(command_not_delivered_text(written.error()));
}

// Decimal digits, one optional leading "+", a value within 64 bits.
std::optional<std::uint64_t> parse_request_id(std::string_view text) {
  // Example: "+42" gives 42, while "", "+", "-1", "4x" and 2^64 give none, because from_chars
  // rejects a sign, trailing text and overflow.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

}  // namespace

std::string command_not_delivered_text(std::string_view system_error) {
  return "Der Server hat den Auftrag nicht bekommen (" + std::string(system_error) + ").";
}

std::string ended_with_code_text(int code) {
  return "Der Server hat sich beendet (Code " + std::to_string(code) + ").";
}

shell::Result<std::string> send_server_command(shell::App& app, std::string_view name,
                                               std::optional<std::string_view> argument,
                                               std::uint64_t timeout_seconds) {
  auto& state = app.state<AppState>();
  // Each caller gets its own id, because fetch_add hands out the previous value and one is added
  // to it.
  std::uint64_t id = state.next_request_id.fetch_add(1) + 1;
  ReplySender sender;
  auto receiver = sender.get_future();
  if (auto delivered = deliver(state, id, std::move(sender), command_line(name, id, argument)); !delivered)
    return std::unexpected(delivered.error());

  auto reply = wait_for_reply(receiver, timeout_seconds);
  {
    // Removed whether or not a reply came, so a late reply finds no entry; a poisoned lock leaves
    // the entry in place.
    auto replies = state.pending_replies.lock();
    if (!replies.poisoned()) replies->erase(id);
  }
  if (!reply) return std::unexpected(std::string(NO_REPLY_IN_TIME_TEXT));
  return *reply;
}

std::optional<ParsedReply> parse_reply_line(std::string_view rest) {
  // Two parts that each end at a single space, then the rest, spaces and all.
  std::optional<std::string_view> remaining = shell::text::trim_white_space(rest);
  auto next_part = [&remaining]() -> std::optional<std::string_view> {
    if (!remaining) return std::nullopt;
    std::string_view part = *remaining;
    auto space = part.find(' ');
    if (space == std::string_view::npos) {
      remaining.reset();
      return part;
    }
    remaining = part.substr(space + 1);
    return part.substr(0, space);
  };
  // The first call always yields a part because remaining starts out set; an empty line gives an
  // empty id, which parse_request_id turns into none.
  auto id = parse_request_id(*next_part());
  if (!id) return std::nullopt;
  auto status = next_part();
  // Any status other than "ok", or no status at all, counts as failure. Example: " 12 ok  fertig "
  // gives id 12, ok, and the text "fertig" after trimming.
  ParsedReply reply{*id, status == std::string_view("ok"), {}};
  if (remaining) reply.text = shell::text::trim_white_space(*remaining);
  return reply;
}

}  // namespace korvella::desktop
