#pragma once
// Waiting for the server's end: shared by the stop and by the stdout reader's
// end handling, which may find its server still running.
#include <sys/types.h>

#include <functional>
#include <optional>

#include "desktop/state.hpp"

namespace korvella::desktop {

enum class Look {
  Running,
  Ended,  // ended and collected
  Gone,   // no longer ours to watch
};

// Looks at once, then after every STOP_POLL_MILLIS, until a look gives Ended
// or Gone or STOP_GRACE_SECONDS have passed; returns the last look.
Look poll_for_end(const std::function<Look()>& look);

// Writes the line "stop" when there is an input; a failure is ignored.
void write_stop_line(const std::optional<shell::UniqueFd>& input);

struct OwnServerEnd {
  std::optional<int> wait_status;  // none when collecting failed
  bool stopping = false;
};

// The end handling of the reader of child `pid`, after its output ended:
// collects the child and clears the record, but only while the record holds
// this very child; none when it does not (a stop or a later start owns it)
// or `process` is poisoned. A server that does not end by itself (always
// when the output broke off, as nothing drains it any more) is stopped as
// stop_server would, and `process` is only held for single looks.
std::optional<OwnServerEnd> collect_own_server(AppState& state, pid_t pid, bool output_broken);

}  // namespace korvella::desktop
