/*
 * Starts the built-in node server once. It first checks the shared process record for a server
 * that is already running or still starting. Otherwise it builds the spawn request from the
 * executable's folder, the resources and the data folder, spawns the child, and records it with
 * its stdin write end. The child's stdout and stderr pipes go to two detached reader threads, and
 * the stdout reader later records the address from the ready line. The record's lock is held only
 * while the record is read or written, never across the spawn or a navigation.
 */
#include "desktop/server_start.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <utility>

#include "desktop/folders.hpp"
#include "desktop/main_window.hpp"
#include "desktop/server_io.hpp"
#include "desktop/server_log.hpp"
#include "desktop/state.hpp"
#include "shell/bundle_layout.hpp"
#include "shell/detached_thread.hpp"
#include "shell/process.hpp"

namespace korvella::desktop {
namespace {

// One failure value for a poisoned process lock, so both lock sites return the same text.
std::unexpected<std::string> lock_failure() { return std::unexpected(std::string(shell::POISONED_LOCK_TEXT)); }

// A listening socket on 127.0.0.1:port, opened as listeners normally are.
std::optional<shell::UniqueFd> open_listener(std::uint16_t port) {
  shell::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  int reuse = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  // A port counts as free only when a socket both binds and listens on it.
  if (::listen(fd.get(), SOMAXCONN) != 0) return std::nullopt;
  return fd;
}

// What the server is given: program, script, working folder, environment.
shell::Result<shell::SpawnRequest> describe_server(shell::App& app) {
  auto executable = shell::executable_path();
  if (!executable) return std::unexpected(executable.error());
  auto program_folder = executable->parent_path();
  if (program_folder.empty()) return std::unexpected(program_folder_unknown());
  auto resources = app.resource_dir();
  if (!resources) return std::unexpected(resources.error());
  std::error_code ignored;
  // On error, absolute() yields an empty path, and that path is passed on as the script.
  auto script = std::filesystem::absolute(*resources / "server" / "src" / "main.mjs", ignored);
  auto data = data_folder(app);
  if (!data) return std::unexpected(data.error());
  auto database = *data / "daten" / "pglite";
  // The port is chosen before the spawn and reaches the server only through KV_PORT.
  std::uint16_t port = choose_server_port();
  return shell::SpawnRequest{
      program_folder / shell::BUNDLE_NODE,
      {script.string()},
      *resources,
      shell::environment_with({
          {"KV_DATA_DIR", database.string()},
          {"KV_PORT", std::to_string(port)},
          {"HOST", "127.0.0.1"},
          {"KV_ACCEPTANCE", "0"},
          {"KV_EXIT_WITH_PARENT", "1"},
          {"KV_STDIN_CONTROL", "1"},
          {"NODE_ENV", "production"},
          {"KV_EDITION", "einzelplatz"},
          {"KV_STORE", "0"},
      }),
  };
}

// Steps 1-3: none when a start may go ahead, else the call's result.
std::optional<shell::Result<void>> already_started(shell::App& app) {
  std::optional<std::string> ready_address;
  {
    // Three cases: a recorded url means the server is ready, a child without a url means it is
    // still starting, and neither means a start may go ahead.
    auto process = app.state<AppState>().process.lock();
    if (process.poisoned()) return lock_failure();
    if (process->url) {
      ready_address = *process->url;
    } else if (process->child) {
      return shell::Result<void>{};  // still starting: the ready line will follow
    }
  }
  // The window navigates after the lock is released, so the lock is never held during navigation.
  if (ready_address) return navigate_main_window(app, *ready_address);
  return std::nullopt;
}

void start_readers(shell::App& app, shell::ChildPipes& pipes, std::uint64_t child) {
  // One buffer of recent error lines, shared by both readers: the stderr reader fills it, and the
  // stdout reader uses it when reporting an unexpected end.
  auto recent = std::make_shared<RecentLines>();
  shell::start_detached_thread(
      "server stderr reader",
      [reader = StderrReader{recent, std::move(pipes.stderr_read), open_server_log(app)}]() mutable {
        read_server_stderr(std::move(reader));
      });
  // The stdout reader carries the child's serial, so it acts only on lines and the end of this
  // child, not of a later start.
  shell::start_detached_thread("server stdout reader",
                               [reader = StdoutReader{app.handle(), recent, std::move(pipes.stdout_read),
                                                      open_server_log(app), child}]() mutable {
                                 read_server_stdout(std::move(reader));
                               });
}

}  // namespace

shell::Result<void> start_server(shell::App& app) {
  // The outer optional says whether the start is already settled; the inner result is what the
  // call returns.
  if (auto result = already_started(app)) return *result;
  auto request = describe_server(app);
  if (!request) return std::unexpected(request.error());
  auto child = shell::ChildProcess::spawn(*request);
  if (!child) return std::unexpected(server_spawn_error(request->program, child.error()));
  // The pipes come out before the child is stored, so the record holds none, and dropping the
  // record closes no pipe.
  auto pipes = child->take_pipes();
  // The serial is read before the child is moved into the record.
  std::uint64_t serial = child->serial();
  {
    auto process = app.state<AppState>().process.lock();
    if (process.poisoned()) return lock_failure();  // the pipe ends close with `pipes`
    process->child = std::move(*child);
    process->stdin_pipe = std::move(pipes.stdin_write);
    // Clears the flag that an earlier stop_server set.
    process->stopping = false;
  }
  // The readers start only after the record holds the child, so a ready line finds it through
  // holds(serial).
  start_readers(app, pipes, serial);
  return {};
}

std::uint16_t choose_server_port() {
  // The probe socket closes when the temporary optional is dropped, which frees the port again. If
  // 51810 is taken, bind fails and port 0 asks the kernel for any free port instead.
  if (open_listener(DEFAULT_SERVER_PORT)) return DEFAULT_SERVER_PORT;
  auto probe = open_listener(0);
  if (!probe) return DEFAULT_SERVER_PORT;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(probe->get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return DEFAULT_SERVER_PORT;
  // getsockname reports the port the kernel gave the port-0 bind, in network byte order.
  return ntohs(address.sin_port);
}

std::string program_folder_unknown() { return "Programmordner unbekannt."; }

std::string server_spawn_error(const std::filesystem::path& program, std::string_view system_error) {
  return "Der eingebaute Server ließ sich nicht starten (" + program.string() + "): " + std::string(system_error);
}

}  // namespace korvella::desktop
