#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "desktop/main_window.hpp"
#include "desktop/server_end.hpp"
#include "desktop/server_io.hpp"
#include "desktop/server_lines.hpp"
#include "shell/detached_thread.hpp"
#include "desktop/server_link.hpp"
#include "shell/fatal.hpp"
#include "shell/process.hpp"
#include "shell/text/text.hpp"

namespace korvella::desktop {
namespace {

// A ready line read after a stop or a later start belongs to a server that is
// no longer the recorded one; its address must not outlive it. Code above the
// shell's own (a parked update) may take over showing the server.
void on_ready_line(shell::App& app, std::uint64_t child, std::string address) {
  auto& state = app.state<AppState>();
  {
    auto process = state.process.lock();
    if (!process.poisoned()) {
      if (!process->holds(child)) return;
      process->url = address;
    }
  }
  if (state.on_ready && state.on_ready(app, built_in_server(app.handle()), address)) return;
  (void)navigate_main_window(app, address);
}

void on_reply_line(AppState& state, std::string_view rest) {
  auto reply = parse_reply_line(rest);
  if (!reply) return;
  std::optional<ReplySender> sender;
  {
    auto replies = state.pending_replies.lock();
    if (replies.poisoned()) return;
    auto entry = replies->find(reply->id);
    if (entry == replies->end()) return;
    sender = std::move(entry->second);
    replies->erase(entry);
  }
  if (reply->ok) {
    sender->set_value(std::move(reply->text));
  } else {
    sender->set_value(std::unexpected(std::move(reply->text)));
  }
}

void on_stdout_line(shell::App& app, std::uint64_t child, const std::string& line) {
  if (line.starts_with(READY_PREFIX)) {
    auto address = shell::text::trim_white_space(std::string_view(line).substr(READY_PREFIX.size()));
    on_ready_line(app, child, std::string(address));
  } else if (line.starts_with(REPLY_PREFIX)) {
    on_reply_line(app.state<AppState>(), std::string_view(line).substr(REPLY_PREFIX.size()));
  }
}

bool is_ready_or_reply(std::string_view line) {
  return line.starts_with(READY_PREFIX) || line.starts_with(REPLY_PREFIX);
}

void fail_waiting_commands(AppState& state) {
  std::unordered_map<std::uint64_t, ReplySender> waiting;
  {
    auto replies = state.pending_replies.lock();
    if (replies.poisoned()) return;
    waiting.swap(*replies);
  }
  for (auto& [id, sender] : waiting) sender.set_value(std::unexpected(std::string(ENDED_BEFORE_REPLY_TEXT)));
}

std::string end_message(std::optional<int> wait_status) {
  auto code = wait_status ? shell::exit_code_of(*wait_status) : std::nullopt;
  if (!code) return std::string(ENDED_TEXT);
  if (*code == ALREADY_RUNNING_EXIT_CODE) return std::string(ALREADY_RUNNING_TEXT);
  return ended_with_code_text(*code);
}

std::string joined_lines(RecentLines& recent) {
  auto lines = recent.lock();
  std::string out;
  if (lines.poisoned()) return out;
  bool first = true;
  for (const auto& line : *lines) {
    if (!first) out += '\n';
    first = false;
    out += line;
  }
  return out;
}

void report_unexpected_end(shell::App& app, RecentLines& recent, std::optional<int> wait_status) {
  // Let the error lines that the server wrote last reach the stderr reader.
  std::this_thread::sleep_for(EXIT_REPORT_DELAY_MILLIS);
  std::string text = end_message(wait_status) + "\n\n" + joined_lines(recent);
  show_status_page(app, "fehler=" + percent_encode(text));
}

}  // namespace

void read_server_stdout(StdoutReader reader) {
  LoggedLineReader lines(reader.stdout_read.get(), reader.log, &is_ready_or_reply);
  while (auto line = lines.next()) {
    // Only a line held whole can be a ready line or a reply.
    if (line->whole) on_stdout_line(*reader.app, reader.child, line->text);
  }
  reader.stdout_read.reset();
  auto& state = reader.app->state<AppState>();
  fail_waiting_commands(state);
  auto end = collect_own_server(state, reader.child, lines.broken());
  if (end && !end->stopping) report_unexpected_end(*reader.app, *reader.recent, end->wait_status);
}

void read_server_stderr(StderrReader reader) {
  // Error lines are only kept, for an error view that comes after the end.
  LoggedLineReader lines(reader.stderr_read.get(), reader.log, [](std::string_view) { return false; });
  while (auto line = lines.next()) {
    auto recent = reader.recent->lock();
    if (recent.poisoned()) continue;
    recent->push_back(readable_start(std::move(*line), RECENT_LINE_CHARS));
    while (recent->size() > RECENT_STDERR_LINES) recent->pop_front();
  }
}

}  // namespace korvella::desktop
