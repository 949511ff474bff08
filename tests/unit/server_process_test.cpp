#include "shell/process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

namespace shell {
namespace {

using namespace std::chrono_literals;

std::string read_all(const UniqueFd& fd) {
  std::string out;
  char block[4096];
  for (ssize_t n; (n = ::read(fd.get(), block, sizeof block)) > 0;) out.append(block, static_cast<std::size_t>(n));
  return out;
}

std::string run_for_output(const std::filesystem::path& program, std::vector<std::string> args) {
  auto child = spawn_piped({program, std::move(args), "/", environment_with({})});
  EXPECT_TRUE(child) << (child ? "" : child.error());
  if (!child) return {};
  child->stdin_write.reset();
  auto out = read_all(child->stdout_read);
  auto status = collect(child->pid);
  EXPECT_TRUE(status && exit_code_of(*status) == 0);
  return out;
}

TEST(SpawnPiped, ChildGetsDefaultSigpipeAndNoDescriptorOfOurs) {
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  UniqueFd original(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd inheritable(::fcntl(original.get(), F_DUPFD, 60));  // without close-on-exec
  ASSERT_GE(inheritable.get(), 60);

  auto status = run_for_output("/bin/cat", {"/proc/self/status"});
  auto at = status.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos);
  auto ignored = std::stoull(status.substr(at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);

  std::stringstream listing(run_for_output("/bin/ls", {"/proc/self/fd"}));
  std::vector<std::string> fds;
  for (std::string fd; listing >> fd;) fds.push_back(fd);
  // 0, 1, 2 and the folder that ls itself has open.
  EXPECT_EQ(fds.size(), 4u) << listing.str();
  EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(inheritable.get())), 0);
  std::signal(SIGPIPE, previous);
}

TEST(SpawnPiped, AMissingProgramGivesTheSystemsText) {
  auto child = spawn_piped({"/nicht/da/node", {}, "/", environment_with({})});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "No such file or directory");
}

TEST(SpawnDetached, LeavesNoZombie) {
  ASSERT_TRUE(spawn_detached("/bin/true", {}));
  // Peeks without collecting: done once this process has no child left.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  siginfo_t info{};
  while (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a child was left uncollected";
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(errno, ECHILD);
  EXPECT_FALSE(spawn_detached("/nicht/da", {}));
}

TEST(ExecutablePath, IsThisProgramUnlessOverridden) {
  auto real = executable_path();
  ASSERT_TRUE(real);
  EXPECT_EQ(real->filename(), "server_process_test");
  set_executable_path_for_testing("/b/korvella");
  EXPECT_EQ(executable_path(), std::filesystem::path("/b/korvella"));
  set_executable_path_for_testing(std::nullopt);
  EXPECT_EQ(executable_path(), real);
}

}  // namespace
}  // namespace shell
