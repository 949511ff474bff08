/*
 * Tests shell::ChildProcess and the other process helpers: the error texts of failed spawns, and
 * the signal state and descriptors a child inherits. It also covers ending a child gracefully or
 * forcefully within a time limit, handing a child over by moving, detached spawns that leave no
 * zombie, and overriding the executable path. run_for_output spawns a program and reads its stdout
 * through read_all until end of file. It then waits for the child and expects exit code 0.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "shell/process.hpp"

namespace shell {
namespace {

using namespace std::chrono_literals;

std::string read_all(const UniqueFd& fd) {
  std::string out;
  char block[4096];
  // Reading stops when read returns 0 at end of file or -1 on an error, and keeps whatever arrived
  // so far.
  for (ssize_t n; (n = ::read(fd.get(), block, sizeof block)) > 0;) out.append(block, static_cast<std::size_t>(n));
  return out;
}

Result<ChildProcess> spawn_shell(std::string script) {
  return ChildProcess::spawn({"/bin/sh", {"-c", std::move(script)}, "/", environment_with({})});
}

std::string run_for_output(const std::filesystem::path& program, std::vector<std::string> args) {
  auto child = ChildProcess::spawn({program, std::move(args), "/", environment_with({})});
  EXPECT_TRUE(child) << (child ? "" : child.error());
  if (!child) return {};
  auto pipes = child->take_pipes();
  // Closing our end of stdin first lets a child that reads stdin see end of file instead of
  // waiting forever.
  pipes.stdin_write.reset();
  // The output is drained before waiting, so a child that fills the pipe cannot block while we
  // wait for it.
  auto out = read_all(pipes.stdout_read);
  auto status = child->wait();
  EXPECT_TRUE(status && exit_code_of(*status) == 0);
  return out;
}

TEST(ChildProcess, ChildGetsDefaultSigpipeAndNoDescriptorOfOurs) {
  // Ignored dispositions survive exec, so ignoring SIGPIPE here shows whether the spawn resets it
  // for the child.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  UniqueFd original(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // F_DUPFD gives the lowest free descriptor of at least 60, without close-on-exec. A spawn that
  // did not close extra descriptors would pass it on to the child.
  UniqueFd inheritable(::fcntl(original.get(), F_DUPFD, 60));  // without close-on-exec
  ASSERT_GE(inheritable.get(), 60);

  auto status = run_for_output("/bin/cat", {"/proc/self/status"});
  auto at = status.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos);
  // SigIgn holds 16 hex digits, and bit n-1 stands for signal n. With SIGPIPE being 13 on Linux,
  // bit 12 must be clear.
  auto ignored = std::stoull(status.substr(at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);

  std::stringstream listing(run_for_output("/bin/ls", {"/proc/self/fd"}));
  std::vector<std::string> fds;
  for (std::string fd; listing >> fd;) fds.push_back(fd);
  // 0, 1, 2 and the folder that ls itself has open.
  EXPECT_EQ(fds.size(), 4u) << listing.str();
  EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(inheritable.get())), 0);
  // Restores the disposition that was in place before the test.
  std::signal(SIGPIPE, previous);
}

TEST(ChildProcess, AFailedSpawnGivesTheSystemsText) {
  struct Case {
    const char* what;
    SpawnRequest request;
    std::string error;
  };
  // Each expected text is the system's description of the failing errno. A missing working folder
  // reports like a missing program.
  std::vector<Case> cases = {
      {"missing program", {"/nicht/da/node", {}, "/", environment_with({})}, "No such file or directory"},
      {"not executable", {"/etc/passwd", {}, "/", environment_with({})}, "Permission denied"},
      {"missing working folder", {"/bin/true", {}, "/nicht/da", environment_with({})}, "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto child = ChildProcess::spawn(c.request);
    ASSERT_FALSE(child) << c.what;
    EXPECT_EQ(child.error(), c.error) << c.what;
  }
}

// Each child is asked to end (or not) and given a time limit; one still
// running after it is ended forcefully.
TEST(ChildProcess, EndsGracefullyWithinItsTimeLimitOrForcefullyAfterIt) {
  struct Case {
    const char* what;
    std::string script;
    bool terminate;
    std::chrono::milliseconds limit;
    bool ends_in_time;
    std::optional<int> exit_code;  // none: ended by the signal below
    int signal = 0;
  };
  // The trap case ends with exit 0 because its handler runs. trap '' TERM ignores SIGTERM, so only
  // the SIGKILL after the 300ms limit ends that child.
  std::vector<Case> cases = {
      {"ends by itself", "exit 7", false, 10s, true, 7},
      {"ends on SIGTERM", "exec sleep 30", true, 10s, true, std::nullopt, SIGTERM},
      {"ends on SIGTERM through its own handler", "trap 'kill $!; exit 0' TERM; sleep 30 & wait", true, 10s, true, 0},
      {"ignores SIGTERM", "trap '' TERM; exec sleep 30", true, 300ms, false, std::nullopt, SIGKILL},
      {"not asked to end", "exec sleep 30", false, 300ms, false, std::nullopt, SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto child = spawn_shell(c.script);
    ASSERT_TRUE(child);
    if (c.terminate) {
      // The shell sets its trap only once it runs.
      std::this_thread::sleep_for(100ms);
      EXPECT_TRUE(child->terminate());
    }
    auto started = std::chrono::steady_clock::now();
    // wait_for returns no status when the child has not ended within the limit, as the branch
    // below expects.
    auto status = child->wait_for(c.limit, 10ms);
    EXPECT_EQ(status.has_value(), c.ends_in_time);
    if (!status) {
      // A timeout must not come early: the full limit has passed.
      EXPECT_GE(std::chrono::steady_clock::now() - started, c.limit);
      // try_wait still finds nothing, which shows the child is really running before it is killed.
      EXPECT_FALSE(child->try_wait());
      EXPECT_TRUE(child->kill());
      status = child->wait();
    }
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code_of(*status), c.exit_code);
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal);
    }
    // Collected: its pid may name another process now.
    EXPECT_EQ(child->try_wait(), status);
    // Once the child is collected, terminate and kill return false instead of signalling a pid
    // that may now be reused.
    EXPECT_FALSE(child->terminate());
    EXPECT_FALSE(child->kill());
  }
}

TEST(ChildProcess, MovingHandsOverTheChildAndLeavesNothingToSignal) {
  auto first = spawn_shell("exec sleep 30");
  auto second = spawn_shell("exit 0");
  ASSERT_TRUE(first && second);
  // Each spawn gets its own serial, and the serial moves with the child.
  EXPECT_NE(first->serial(), second->serial());
  auto serial = first->serial();
  ChildProcess moved = std::move(*first);
  EXPECT_EQ(moved.serial(), serial);
  // A pid of -1 would reach every process of the user.
  EXPECT_EQ(first->pid(), -1);
  EXPECT_FALSE(first->terminate());
  EXPECT_FALSE(first->kill());
  // The moved-from handle cannot wait either, while the moved one still owns the sleeping child
  // and can kill and collect it.
  EXPECT_FALSE(first->wait());
  EXPECT_TRUE(moved.kill());
  EXPECT_TRUE(moved.wait());
  EXPECT_TRUE(second->wait());
}

TEST(SpawnDetached, LeavesNoZombie) {
  ASSERT_TRUE(spawn_detached("/bin/true", {}));
  // Peeks without collecting: done once this process has no child left.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  siginfo_t info{};
  // WNOWAIT leaves any exited child uncollected, so the loop only watches. waitid returns 0 while
  // any child remains, and -1 with ECHILD once none is left.
  while (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a child was left uncollected";
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(errno, ECHILD);
  // A missing program makes spawn_detached report failure.
  EXPECT_FALSE(spawn_detached("/nicht/da", {}));
}

TEST(ExecutablePath, IsThisProgramUnlessOverridden) {
  auto real = executable_path();
  ASSERT_TRUE(real);
  // Without an override, the path is that of the running test binary.
  EXPECT_EQ(real->filename(), "server_process_test");
  set_executable_path_for_testing("/b/korvella");
  EXPECT_EQ(executable_path(), std::filesystem::path("/b/korvella"));
  // nullopt clears the override, so the real path comes back for later tests.
  set_executable_path_for_testing(std::nullopt);
  EXPECT_EQ(executable_path(), real);
}

}  // namespace
}  // namespace shell
