#include "desktop/server_end.hpp"

#include <signal.h>

#include <chrono>
#include <thread>

#include "desktop/server_stop.hpp"
#include "shell/process.hpp"

namespace korvella::desktop {
namespace {

OwnServerEnd clear_record(ServerProcess& record, std::optional<int> wait_status) {
  record.child.reset();
  record.stdin_pipe.reset();
  record.url.reset();
  return {wait_status, record.stopping};
}

}  // namespace

Look poll_for_end(const std::function<Look()>& look) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - start >= STOP_GRACE_SECONDS) return Look::Running;
    Look seen = look();
    if (seen != Look::Running) return seen;
    std::this_thread::sleep_for(STOP_POLL_MILLIS);
  }
}

void write_stop_line(const std::optional<shell::UniqueFd>& input) {
  if (input && *input) (void)shell::write_all(input->get(), "stop\n");
}

std::optional<OwnServerEnd> collect_own_server(AppState& state, pid_t pid, bool output_broken) {
  std::optional<OwnServerEnd> result;
  // One locked look: collects and clears only while the record holds our child.
  auto look = [&](bool ask_to_end) {
    auto process = state.process.lock();
    if (process.poisoned() || !process->holds(pid)) return Look::Gone;
    process->url.reset();  // nothing more goes to a server that is ending
    if (auto status = shell::try_collect(pid)) {
      result = clear_record(*process, status);
      return Look::Ended;
    }
    if (ask_to_end) {
      write_stop_line(process->stdin_pipe);
      (void)::kill(pid, SIGTERM);
    }
    return Look::Running;
  };
  // At the end of its output the server is ending; give it the grace period
  // to do so by itself. Output that broke off leaves it running: stop it now.
  Look seen = look(output_broken);
  if (seen == Look::Running && !output_broken) {
    seen = poll_for_end([&] { return look(false); });
    if (seen == Look::Running) seen = look(true);
  }
  if (seen == Look::Running) seen = poll_for_end([&] { return look(false); });
  if (seen != Look::Running) return result;

  auto process = state.process.lock();
  if (process.poisoned() || !process->holds(pid)) return std::nullopt;
  (void)::kill(pid, SIGKILL);
  return clear_record(*process, shell::collect(pid));
}

}  // namespace korvella::desktop
