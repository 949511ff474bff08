/*
 * Tests stop_server. With no server it only sets the stopping mark and drops the address, and a
 * server that obeys is collected within STOP_GRACE_SECONDS while a pending command fails with
 * ENDED_BEFORE_REPLY_TEXT. A stop during the start and a kill after the grace period both show no
 * error view. Each of those tests waits past EXIT_REPORT_DELAY_MILLIS, so a late exit report would
 * have had time to navigate.
 */
#include "desktop/server_stop.hpp"

#include <signal.h>

#include "desktop/server_io.hpp"
#include "desktop/server_start.hpp"
#include "support/server_fixture.hpp"

namespace korvella::desktop {
namespace {

using testing::ServerFixture;
using testing::wait_until;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using ServerStop = ServerFixture;

TEST_F(ServerStop, WithNothingRecordedItOnlyMarksTheStopAndDropsTheAddress) {
  {
    auto process = state().process.lock();
    process->url = "http://127.0.0.1:1/";
  }
  auto started = Clock::now();
  stop_server(*app);
  // A second stop is harmless too, and both stops together stay under 100ms.
  stop_server(*app);
  EXPECT_LT(Clock::now() - started, 100ms);
  auto process = state().process.lock();
  EXPECT_TRUE(process->stopping);
  EXPECT_FALSE(process->url);
}

TEST_F(ServerStop, AServerThatEndsOnStopIsCollectedAtOnceWithoutErrorView) {
  set_env("DEMO_SICHERN_SILENT", "1");
  ASSERT_TRUE(start_server(*app));
  ASSERT_TRUE(app->wait_for_navigations(1, 15s));
  pid_t pid = server_pid();
  ASSERT_GT(pid, 0);
  std::optional<shell::Result<std::string>> waiting;
  std::thread command([&] { waiting = send_server_command(*app, "sichern", std::nullopt, 600); });
  // The stop comes only once the command waits for its reply, so it ends a command that is in
  // flight.
  ASSERT_TRUE(wait_until([&] { return !state().pending_replies.lock()->empty(); }));

  auto started = Clock::now();
  stop_server(*app);
  auto took = Clock::now() - started;
  command.join();
  std::cout << "stop of a server that obeys took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_LT(took, STOP_GRACE_SECONDS);
  // Signal 0 only checks whether the pid exists, and -1 means not even a zombie is left.
  EXPECT_EQ(::kill(pid, 0), -1);  // collected, not a zombie
  ASSERT_TRUE(waiting && !*waiting);
  EXPECT_EQ(waiting->error(), ENDED_BEFORE_REPLY_TEXT);
  std::this_thread::sleep_for(EXIT_REPORT_DELAY_MILLIS + 300ms);
  EXPECT_EQ(app->navigations().size(), 1u);  // no error view
  auto process = state().process.lock();
  EXPECT_FALSE(process->child || process->stdin_pipe || process->url);
  EXPECT_TRUE(process->stopping);
}

TEST_F(ServerStop, AStopDuringTheStartShowsNoErrorView) {
  set_env("DEMO_READY_DELAY_MS", "5000");
  ASSERT_TRUE(start_server(*app));
  // The pid file shows the server is running, and the 5000ms ready delay keeps it from being ready
  // yet.
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(data / "daten" / "pglite" / "server.pid"); }));
  stop_server(*app);
  std::this_thread::sleep_for(EXIT_REPORT_DELAY_MILLIS + 300ms);
  EXPECT_TRUE(app->navigations().empty());
  // A new start clears the mark in the step that records the child.
  ASSERT_TRUE(start_server(*app));
  EXPECT_FALSE(state().process.lock()->stopping);
}

TEST_F(ServerStop, AServerThatIgnoresStopAndSigtermIsKilledAfterTheGracePeriod) {
  set_env("DEMO_IGNORE_STOP", "1");
  ASSERT_TRUE(start_server(*app));
  ASSERT_TRUE(app->wait_for_navigations(1, 15s));
  pid_t pid = server_pid();
  ASSERT_GT(pid, 0);
  auto started = Clock::now();
  stop_server(*app);
  auto took = Clock::now() - started;
  std::cout << "stop of a server that ignores stop and SIGTERM took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  // Taking at least the grace period shows that the kill came only after it.
  EXPECT_GE(took, STOP_GRACE_SECONDS);
  EXPECT_EQ(::kill(pid, 0), -1);
  std::this_thread::sleep_for(EXIT_REPORT_DELAY_MILLIS + 300ms);
  EXPECT_EQ(app->navigations().size(), 1u);
}

}  // namespace
}  // namespace korvella::desktop
