#pragma once
#include <optional>

namespace shell {

struct RunEvent {
  enum class Kind {
    Ready,          // the event loop has started
    ExitRequested,  // last window closed, or an exit was asked for
    Exit,           // the last event before the process ends
    Other,          // window, web-view and every other event
  };
  Kind kind = Kind::Other;
  std::optional<int> exit_code;  // with ExitRequested, when a code was asked for
};

}  // namespace shell
