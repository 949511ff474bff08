#pragma once
// Child processes, started directly (no shell in between). Every child gets
// the default handling of SIGPIPE back and an empty signal mask, and inherits
// no descriptor of ours beyond its three standard streams.
#include <sys/types.h>

#include <filesystem>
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

// A started child whose three standard streams are pipes to us.
struct PipedChild {
  pid_t pid = -1;
  UniqueFd stdin_write;
  UniqueFd stdout_read;
  UniqueFd stderr_read;
};

// The system's error text on failure (the program missing, not executable …).
[[nodiscard]] Result<PipedChild> spawn_piped(const SpawnRequest& request);

// Starts a program that shares our standard streams and is never waited for
// by the caller; a thread of ours collects its end so no zombie stays.
[[nodiscard]] Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// This process's environment with the given entries put in place of
// variables of the same name, appended in their order.
[[nodiscard]] std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& entries);

// How a collected child ended: its exit code, or none when it did not exit
// normally (a signal ended it).
[[nodiscard]] std::optional<int> exit_code_of(int wait_status);

// Looks without blocking whether the child has ended; collects it if so.
// The wait status when it ended, none while it runs or when the look fails.
[[nodiscard]] std::optional<int> try_collect(pid_t pid);

// Blocks until the child has ended and collects it; none when the wait fails.
std::optional<int> collect(pid_t pid);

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
