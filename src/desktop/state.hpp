#pragma once
// The shell's managed state: what it knows about the built-in server.
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "desktop/server_link.hpp"
#include "shell/guarded.hpp"
#include "shell/process.hpp"
#include "shell/unique_fd.hpp"

namespace korvella::desktop {

struct ServerProcess {
  // Its pipes were taken out at the start, so dropping it closes nothing and
  // never stops the process.
  std::optional<shell::ChildProcess> child;
  std::optional<shell::UniqueFd> stdin_pipe;  // write end of the server's input
  std::optional<std::string> url;             // from the ready line
  bool stopping = false;

  // True while this record is still about the child with this serial.
  [[nodiscard]] bool holds(std::uint64_t serial) const { return child && child->serial() == serial; }
};

// Success with the server's reply text, or failure with a message text.
using ServerReply = std::expected<std::string, std::string>;

// The sending end of a one-reply channel. Dropped without a value, the
// waiting side wakes at once with no reply.
using ReplySender = std::promise<ServerReply>;

struct AppState {
  AppState() = default;
  explicit AppState(ReadyHook ready_hook) : on_ready(std::move(ready_hook)) {}

  shell::Guarded<ServerProcess> process;
  shell::Guarded<std::unordered_map<std::uint64_t, ReplySender>> pending_replies;
  std::atomic<std::uint64_t> next_request_id{0};
  // Set when the state is made and never changed, so read without a lock.
  const ReadyHook on_ready;
};

inline constexpr std::size_t RECENT_STDERR_LINES = 12;
// Characters of an error line that the error view shows; the rest is in the log.
inline constexpr std::size_t RECENT_LINE_CHARS = 500;

// The last error lines of one server start, shared by its two readers.
using RecentLines = shell::Guarded<std::deque<std::string>>;

}  // namespace korvella::desktop
