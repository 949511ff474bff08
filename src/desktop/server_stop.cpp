#include "desktop/server_stop.hpp"

#include <utility>

#include "desktop/server_end.hpp"
#include "desktop/state.hpp"

namespace korvella::desktop {
namespace {

// What the stop took out of the record: nothing else reaches it any more.
class TakenServer final : public EndingServer {
 public:
  explicit TakenServer(ServerProcess& taken) : taken_(taken) {}

  Look act(const std::function<Look(ServerProcess&)>& step) override { return step(taken_); }

  Look wait_for_end() override {
    return taken_.child->wait_for(STOP_GRACE_SECONDS, STOP_POLL_MILLIS) ? Look::Ended : Look::Running;
  }

 private:
  ServerProcess& taken_;
};

}  // namespace

void stop_server(shell::App& app) {
  ServerProcess taken;
  {
    auto process = app.state<AppState>().process.lock();
    if (process.poisoned()) return;
    process->stopping = true;
    process->url.reset();
    taken.child = std::exchange(process->child, std::nullopt);
    taken.stdin_pipe = std::exchange(process->stdin_pipe, std::nullopt);
  }
  if (!taken.child) return;  // a write end taken alone closes here

  // The input closes before the signal, so the ladder finds none left.
  write_stop_line(taken.stdin_pipe);
  taken.stdin_pipe.reset();
  TakenServer server(taken);
  (void)stop_ladder(server);
}

}  // namespace korvella::desktop
