/*
 * Starts child programs with posix_spawn and tracks them through ChildProcess. spawn makes three
 * close-on-exec pipes, maps the child's ends onto its standard streams, changes to the requested
 * folder and passes a copied environment. start_program then adds the closing of every other
 * descriptor and resets SIGPIPE and the signal mask. A ChildProcess owns its pid: signals go out
 * only until collect has reaped the child, and the stored wait status answers every later wait.
 * Free helpers poll with a time limit, build environments, write whole buffers and turn errno
 * values into text.
 */
#include "shell/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string_view>

#include "shell/detached_thread.hpp"

extern char** environ;

namespace shell {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  // O_CLOEXEC keeps both ends out of children; the dup2 actions give the child copies as
  // descriptors 0, 1 and 2, and dup2 leaves those copies without close-on-exec.
  if (pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Owners of the two posix_spawn description objects.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  // SIGPIPE back at its default (we ignore it) and nothing blocked.
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setsigmask(&attr_, &mask);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  // The pointers point into texts, so texts must stay alive and unchanged until the spawn has used
  // them; the trailing null ends the array, as exec expects.
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

Result<pid_t> start_program(const std::filesystem::path& program, std::vector<std::string> args, char* const* envp,
                            SpawnActions& actions) {
  // Descriptors of ours opened without close-on-exec must not leak either.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  SpawnAttributes attributes;
  // argv[0] is the program path, so program /usr/bin/env with args {"ls"} runs argv
  // {"/usr/bin/env", "ls", NULL}.
  args.insert(args.begin(), program.string());
  auto argv = c_strings(args);
  pid_t pid = -1;
  // posix_spawn returns the error number rather than setting errno, so rc is what goes to
  // system_error_text.
  int rc = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp);
  if (rc != 0) return std::unexpected(system_error_text(rc));
  return pid;
}

// Each new child takes the incremented value, so live children start at 1 and a serial of 0 marks
// a moved-from object.
std::atomic<std::uint64_t> next_serial{0};

std::mutex executable_override_mutex;
std::optional<std::filesystem::path> executable_override;

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const SpawnRequest& request) {
  auto in = make_pipe();
  auto out = make_pipe();
  auto err = make_pipe();
  // Any pipe failure returns its error; when several fail, the first in the order in, out, err is
  // the one reported.
  if (!in) return std::unexpected(in.error());
  if (!out) return std::unexpected(out.error());
  if (!err) return std::unexpected(err.error());
  SpawnActions actions;
  // The child reads stdin from in's read end and writes to the write ends of out and err; the
  // parent keeps the opposite ends.
  posix_spawn_file_actions_adddup2(actions.get(), in->read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(actions.get(), request.working_folder.c_str());
  // A copy is made because c_strings needs mutable strings and the request is const.
  auto environment = request.environment;
  auto envp = c_strings(environment);
  auto pid = start_program(request.program, request.args, envp.data(), actions);
  if (!pid) return std::unexpected(pid.error());
  // Only the parent's ends are kept.
  return ChildProcess(*pid, ChildPipes{std::move(in->write), std::move(out->read), std::move(err->read)});
}

ChildProcess::ChildProcess(pid_t pid, ChildPipes pipes)
    : pid_(pid), serial_(next_serial.fetch_add(1) + 1), pipes_(std::move(pipes)) {}

// The source is left with pid -1, serial 0 and no status, so its send then reports ESRCH and its
// collect returns none.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      serial_(std::exchange(other.serial_, 0)),
      pipes_(std::move(other.pipes_)),
      collected_(std::exchange(other.collected_, false)),
      wait_status_(std::exchange(other.wait_status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    pid_ = std::exchange(other.pid_, -1);
    serial_ = std::exchange(other.serial_, 0);
    pipes_ = std::move(other.pipes_);
    collected_ = std::exchange(other.collected_, false);
    wait_status_ = std::exchange(other.wait_status_, std::nullopt);
  }
  return *this;
}

Result<void> ChildProcess::terminate() { return send(SIGTERM); }

Result<void> ChildProcess::kill() { return send(SIGKILL); }

Result<void> ChildProcess::send(int signal) {
  // A pid of 0 or below would reach a whole process group or every process.
  if (pid_ <= 0 || collected_) return std::unexpected(system_error_text(ESRCH));
  if (::kill(pid_, signal) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

std::optional<int> ChildProcess::collect(int options) {
  // Once the child is collected, the stored status is returned without another waitpid.
  if (pid_ <= 0 || collected_) return wait_status_;
  int status = 0;
  pid_t rc;
  // Retried on EINTR so that a signal arriving during a blocking wait does not end the wait early.
  do rc = ::waitpid(pid_, &status, options);
  while (rc < 0 && errno == EINTR);
  // A result of 0 (WNOHANG while the child still runs) or any other error leaves the state
  // unchanged and returns none; after ECHILD no status is ever stored.
  if (rc == pid_) {
    collected_ = true;
    wait_status_ = status;
  } else if (rc < 0 && errno == ECHILD) {
    collected_ = true;  // not ours to wait for any more: no signal may follow
  }
  return wait_status_;
}

std::optional<int> ChildProcess::try_wait() { return collect(WNOHANG); }

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  (void)poll_until(limit, step, [this] { return try_wait().has_value(); });
  return wait_status_;
}

std::optional<int> ChildProcess::wait() { return collect(0); }

// The limit is tested before done, so a zero limit returns false without calling done. With a 100
// ms limit and a 30 ms pause, done runs at about 0, 30, 60 and 90 ms, and at about 120 ms the
// limit check returns false.
bool poll_until(std::chrono::milliseconds limit, std::chrono::milliseconds pause, const std::function<bool()>& done) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - start >= limit) return false;
    if (done()) return true;
    std::this_thread::sleep_for(pause);
  }
}

Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  SpawnActions actions;
  // There are no dup2 actions here, so the child inherits our environment and standard streams and
  // is subject only to the closefrom that start_program adds.
  auto pid = start_program(program, args, environ, actions);
  if (!pid) return std::unexpected(pid.error());
  // The reaper thread owns a ChildProcess that has no pipes and blocks in wait, which reaps the
  // child when it ends.
  start_detached_thread("child reaper", [child = ChildProcess(*pid, {})]() mutable { (void)child.wait(); });
  return {};
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::string> out;
  // An entry without '=' takes its whole text as the name. With entries {PATH, /x}, an inherited
  // PATH=/usr/bin is dropped and PATH=/x is appended after all the kept variables.
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : entries) replaced = replaced || key == name;
    if (!replaced) out.emplace_back(text);
  }
  // Entries are appended in their given order, so a name given twice appears twice.
  for (const auto& [key, value] : entries) out.push_back(key + "=" + value);
  return out;
}

std::optional<int> exit_code_of(int wait_status) {
  // For example, a child that exited with 3 gives 3, and one ended by SIGKILL gives none.
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return std::nullopt;
}

Result<std::filesystem::path> executable_path() {
  {
    std::lock_guard lock(executable_override_mutex);
    // The lock covers only the override; the symlink is read outside it.
    if (executable_override) return *executable_override;
  }
  std::error_code error;
  // On Linux, /proc/self/exe is a symlink to the running binary.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error.message());
  return path;
}

void set_executable_path_for_testing(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(executable_override_mutex);
  executable_override = std::move(path);
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(system_error_text(errno));
    // After a partial write the view advances past the written bytes and the loop writes the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::string system_error_text(int error) {
  std::array<char, 256> buffer{};
  // The GNU variant: returns the text, in the buffer or a static one.
  return strerror_r(error, buffer.data(), buffer.size());
}

}  // namespace shell
