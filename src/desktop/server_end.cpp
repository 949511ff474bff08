#include "desktop/server_end.hpp"

#include "desktop/server_stop.hpp"
#include "shell/process.hpp"

namespace korvella::desktop {
namespace {

Look look_for_end(ServerProcess& server) { return server.child->try_wait() ? Look::Ended : Look::Running; }

Look ask_to_end(ServerProcess& server) {
  write_stop_line(server.stdin_pipe);
  (void)server.child->terminate();
  return Look::Running;
}

Look kill_and_collect(ServerProcess& server) {
  (void)server.child->kill();
  (void)server.child->wait();
  return Look::Ended;
}

// The recorded server of one start, reached through the record one step at a
// time, so a stop, a start or a command waits at most for one step.
class RecordedServer final : public EndingServer {
 public:
  RecordedServer(AppState& state, std::uint64_t child) : state_(state), child_(child) {}

  Look act(const std::function<Look(ServerProcess&)>& step) override {
    auto process = state_.process.lock();
    if (process.poisoned() || !process->holds(child_)) return Look::Gone;
    process->url.reset();  // nothing more goes to a server that is ending
    Look seen = step(*process);
    if (seen == Look::Ended) {
      end_ = OwnServerEnd{process->child->try_wait(), process->stopping};
      process->child.reset();
      process->stdin_pipe.reset();
    }
    return seen;
  }

  Look wait_for_end() override {
    Look seen = Look::Running;
    (void)shell::poll_until(STOP_GRACE_SECONDS, STOP_POLL_MILLIS, [&] {
      seen = act(look_for_end);
      return seen != Look::Running;
    });
    return seen;
  }

  [[nodiscard]] std::optional<OwnServerEnd> end() const { return end_; }

 private:
  AppState& state_;
  std::uint64_t child_;
  std::optional<OwnServerEnd> end_;
};

}  // namespace

Look stop_ladder(EndingServer& server) {
  if (server.act(ask_to_end) == Look::Gone) return Look::Gone;
  Look seen = server.wait_for_end();
  if (seen == Look::Running) seen = server.act(kill_and_collect);
  return seen;
}

void write_stop_line(const std::optional<shell::UniqueFd>& input) {
  if (input && *input) (void)shell::write_all(input->get(), "stop\n");
}

std::optional<OwnServerEnd> collect_own_server(AppState& state, std::uint64_t child, bool output_broken) {
  RecordedServer server(state, child);
  // At the end of its output the server is ending; give it the grace period
  // to do so by itself. Output that broke off leaves it running: stop it now.
  Look seen = output_broken ? Look::Running : server.wait_for_end();
  if (seen == Look::Running) (void)stop_ladder(server);
  return server.end();
}

}  // namespace korvella::desktop
