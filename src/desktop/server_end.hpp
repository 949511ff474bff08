#pragma once
// Ending the server: one stop ladder for the requested stop and for the
// stdout reader's end handling, which may find its server still running.
#include <cstdint>
#include <functional>
#include <optional>

#include "desktop/state.hpp"

namespace korvella::desktop {

enum class Look {
  Running,
  Ended,  // ended and collected
  Gone,   // no longer ours to act on
};

// The server that a ladder ends, as the ladder reaches it.
class EndingServer {
 public:
  virtual ~EndingServer() = default;
  // Runs step on the server (its child, and its input while one is left)
  // while it is still the one being ended; Gone when it is not.
  virtual Look act(const std::function<Look(ServerProcess&)>& step) = 0;
  // Looks at once, then after every STOP_POLL_MILLIS, until the server has
  // ended or STOP_GRACE_SECONDS have passed; the last look.
  virtual Look wait_for_end() = 0;
};

// The stop line (while an input is left) and SIGTERM, the grace period, then
// SIGKILL and a blocking wait; the last look.
Look stop_ladder(EndingServer& server);

// Writes the line "stop" when there is an input; a failure is ignored.
void write_stop_line(const std::optional<shell::UniqueFd>& input);

struct OwnServerEnd {
  std::optional<int> wait_status;  // none when collecting failed
  bool stopping = false;
};

// The end handling of the reader of one child (its serial), after its output
// ended: collects the child and clears the record, but only while the record
// holds this very child; none when it does not (a stop or a later start owns
// it) or `process` is poisoned. A server that does not end by itself (always
// when the output broke off, as nothing drains it any more) goes down the stop
// ladder, and `process` is only held for single steps.
std::optional<OwnServerEnd> collect_own_server(AppState& state, std::uint64_t child, bool output_broken);

}  // namespace korvella::desktop
