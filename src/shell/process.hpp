#pragma once
// Child processes, started directly (no shell in between). Every child gets
// the default handling of SIGPIPE back and an empty signal mask, and inherits
// no descriptor of ours beyond its three standard streams.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/unique_fd.hpp"

namespace shell {

struct SpawnRequest {
  std::filesystem::path program;  // run as given; no search in PATH
  std::vector<std::string> args;  // without the program itself
  std::filesystem::path working_folder;
  std::vector<std::string> environment;  // complete, as "NAME=value"
};

// Starts a program that shares our standard streams and is never waited for
// by the caller; a thread of ours collects its end so no zombie stays.
[[nodiscard]] Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// The pipe ends of a child started by ChildProcess::spawn.
struct ChildPipes {
  UniqueFd stdin_write;
  UniqueFd stdout_read;
  UniqueFd stderr_read;
};

// A started child and its one owner: no other code signals it or waits for
// its pid. Move-only. Dropping it neither stops nor waits for the process.
// Not safe for concurrent use; its owner provides the locking.
class ChildProcess {
 public:
  // Starts the program with its three standard streams piped to us. The
  // system's error text on failure (the program missing, not executable …).
  [[nodiscard]] static Result<ChildProcess> spawn(const SpawnRequest& request);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() = default;

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Unique for the life of this program, unlike the pid, which the system
  // hands out again once the child has been collected.
  [[nodiscard]] std::uint64_t serial() const { return serial_; }

  // The pipe ends, once; empty descriptors after that.
  [[nodiscard]] ChildPipes take_pipes() { return std::move(pipes_); }

  // SIGTERM and SIGKILL. Once the child has been collected, its pid may name
  // another process: then nothing is sent and the answer is an error.
  Result<void> terminate();
  Result<void> kill();

  // The wait status once the child has ended (collected then, and the same
  // status on every later call); none while it runs or when the look fails.
  [[nodiscard]] std::optional<int> try_wait();
  // Looks at once and then after every step until the child has ended or
  // limit has passed since the first look; its wait status, or none.
  [[nodiscard]] std::optional<int> wait_for(std::chrono::milliseconds limit, std::chrono::milliseconds step);
  // Blocks until the child has ended; none when the wait fails.
  std::optional<int> wait();

 private:
  ChildProcess(pid_t pid, ChildPipes pipes);
  std::optional<int> collect(int options);
  Result<void> send(int signal);

  pid_t pid_ = -1;
  std::uint64_t serial_ = 0;
  ChildPipes pipes_;
  bool collected_ = false;
  std::optional<int> wait_status_;

  friend Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);
};

// Calls done at once and then after every pause until it answers true or
// limit has passed since the first call; false then.
bool poll_until(std::chrono::milliseconds limit, std::chrono::milliseconds pause, const std::function<bool()>& done);

// This process's environment with the given entries put in place of
// variables of the same name, appended in their order.
[[nodiscard]] std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& entries);

// How a collected child ended: its exit code, or none when it did not exit
// normally (a signal ended it).
[[nodiscard]] std::optional<int> exit_code_of(int wait_status);

// The path of the running executable.
[[nodiscard]] Result<std::filesystem::path> executable_path();
// Makes executable_path answer with this path; none restores the real one.
void set_executable_path_for_testing(std::optional<std::filesystem::path> path);

// Writes all bytes, repeating after interruptions and partial writes; the
// system's error text when a write fails.
Result<void> write_all(int fd, std::string_view bytes);

// The system's text for an errno value.
[[nodiscard]] std::string system_error_text(int error);

}  // namespace shell
