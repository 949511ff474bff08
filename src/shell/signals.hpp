#pragma once
// Turns POSIX signals into something a thread can wait for: the handler only
// sets the signal's pending flag and writes a byte to a wake-up pipe.
#include <vector>

#include "shell/app.hpp"

namespace shell {

class SignalDelivery {
 public:
  // Opens the wake-up pipe (close-on-exec, non-blocking), once per process:
  // the handlers may write to it until the process ends, so it is never
  // closed while they are installed. Later calls share the same pipe.
  [[nodiscard]] static Result<SignalDelivery> create();

  // Installs the recording handler for the signal. Its default action is
  // gone from then on.
  Result<void> add(int signal);

  // Empties the pipe, then takes (and clears) every pending flag of the
  // added signals, in the order they were added.
  [[nodiscard]] std::vector<int> take_pending();

  // Waits until the pipe holds data; an interrupted wait is repeated.
  Result<void> wait();

 private:
  explicit SignalDelivery(int read_fd) : read_fd_(read_fd) {}
  int read_fd_;  // owned by the process-wide pipe
  std::vector<int> signals_;
};

}  // namespace shell
