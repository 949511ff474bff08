#include "desktop/server_stop.hpp"

#include <signal.h>

#include <utility>

#include "desktop/server_end.hpp"
#include "desktop/state.hpp"
#include "shell/process.hpp"

namespace korvella::desktop {

void stop_server(shell::App& app) {
  auto& state = app.state<AppState>();
  std::optional<ChildProcess> child;
  std::optional<shell::UniqueFd> input;
  {
    auto process = state.process.lock();
    if (process.poisoned()) return;
    process->stopping = true;
    process->url.reset();
    child = std::exchange(process->child, std::nullopt);
    input = std::exchange(process->stdin_pipe, std::nullopt);
  }
  if (!child) return;  // a write end taken alone closes here

  write_stop_line(input);
  input.reset();
  (void)::kill(child->pid, SIGTERM);
  Look seen = poll_for_end([pid = child->pid] { return shell::try_collect(pid) ? Look::Ended : Look::Running; });
  if (seen == Look::Running) {
    (void)::kill(child->pid, SIGKILL);
    (void)shell::collect(child->pid);
  }
}

}  // namespace korvella::desktop
