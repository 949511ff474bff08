/*
 * Installs a handler that records each signal in a per-signal atomic flag and writes one byte to a
 * process-wide non-blocking pipe, which wakes a thread blocked in wait. create opens that pipe
 * once, under a mutex, and hands its read end to every SignalDelivery it returns. add installs the
 * handler for a signal. take_pending drains the pipe before clearing the flags, so a signal that
 * arrives after the drain leaves both a flag and a byte for the next round.
 */
#include "shell/signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "shell/unique_fd.hpp"

namespace shell {
namespace {

// What the handler touches: lock-free atomics only.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int MAX_SIGNAL = 64;
// Indexed by signal number, so slot 0 is never set and numbers 1 through 64 each have their own
// flag.
std::array<std::atomic<bool>, MAX_SIGNAL + 1> pending_flags{};
std::atomic<int> wake_write_fd{-1};

extern "C" void record_signal(int signal) {
  // write may change errno, and the interrupted code must find its own value again afterwards.
  int saved_errno = errno;
  if (signal > 0 && signal <= MAX_SIGNAL) pending_flags[static_cast<std::size_t>(signal)].store(true);
  int fd = wake_write_fd.load();
  if (fd >= 0) {
    char byte = 1;
    // A full pipe already holds a wake-up; the byte is not needed then.
    (void)!::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

struct WakePipe {
  UniqueFd read;
  UniqueFd write;
  // The descriptor is cleared before the members close the pipe, so a handler that runs afterwards
  // does not write to a closed fd.
  ~WakePipe() { wake_write_fd.store(-1); }
};

std::string os_error(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

Result<SignalDelivery> SignalDelivery::create() {
  static std::mutex mutex;
  static WakePipe pipe;
  std::lock_guard lock(mutex);
  if (!pipe.read) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(os_error("pipe2", errno));
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    wake_write_fd.store(fds[1]);
  }
  return SignalDelivery(pipe.read.get());
}

Result<void> SignalDelivery::add(int signal) {
  // The handler could not record a number outside 1..64, so such a signal is refused with EINVAL.
  if (signal <= 0 || signal > MAX_SIGNAL) return std::unexpected(os_error("sigaction", EINVAL));
  struct sigaction action {};
  action.sa_handler = &record_signal;
  sigemptyset(&action.sa_mask);
  // System calls that the signal interrupts are restarted where the system allows it.
  action.sa_flags = SA_RESTART;
  if (::sigaction(signal, &action, nullptr) != 0) return std::unexpected(os_error("sigaction", errno));
  signals_.push_back(signal);
  return {};
}

std::vector<int> SignalDelivery::take_pending() {
  char buffer[64];
  // The pipe is non-blocking, so this loop stops once it is empty (read returns -1) or on any
  // error.
  while (::read(read_fd_, buffer, sizeof buffer) > 0) {
  }
  std::vector<int> taken;
  for (int signal : signals_) {
    if (pending_flags[static_cast<std::size_t>(signal)].exchange(false)) taken.push_back(signal);
  }
  return taken;
}

Result<void> SignalDelivery::wait() {
  pollfd entry{read_fd_, POLLIN, 0};
  for (;;) {
    int rc = ::poll(&entry, 1, -1);
    if (rc > 0) return {};
    // With an infinite timeout poll does not return 0; EINTR just retries.
    if (rc < 0 && errno != EINTR) return std::unexpected(os_error("poll", errno));
  }
}

}  // namespace shell
