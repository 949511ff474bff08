/*
 * Tests the server-process I/O: parse_reply_line's grammar, and whether the stdout reader acts on
 * a ready line depending on whether the process record still holds its own child. Through
 * ServerFixture, a scripted server driven by environment variables covers request ids, timeouts,
 * late replies, exits, signals, the error-view text, and how odd or invalid output reaches the
 * log. Most tests set variables, start the server, and wait for navigations or the error view.
 * They then inspect the app state, the log and shown_error.
 */
#include "desktop/server_io.hpp"

#include <signal.h>
#include <unistd.h>

#include "desktop/server_lines.hpp"
#include "desktop/server_start.hpp"
#include "desktop/startup.hpp"
#include "support/server_fixture.hpp"

namespace korvella::desktop {
namespace {

using testing::ServerFixture;
using testing::wait_until;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ParseReplyLine, FollowsTheGrammar) {
  struct Case {
    std::string rest;
    std::optional<ParsedReply> expected;
  };
  // The id is an unsigned 64-bit decimal with at most one leading "+", and leading zeros are
  // allowed. Anything above the maximum, a sign alone, "-" or trailing letters reject the line.
  // After one space comes the status word, which counts as ok only as lowercase "ok". A second
  // space makes the status empty, so "ok x" becomes the text. Outer white space, including U+00A0
  // and U+3000, is trimmed, while inner runs of spaces stay.
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  std::vector<Case> cases = {
      {"7 ok /sicherung", ParsedReply{7, true, "/sicherung"}},
      {"+7 ok x", ParsedReply{7, true, "x"}},
      {"-7 ok x", std::nullopt},
      {"+ ok x", std::nullopt},
      {"++7 ok x", std::nullopt},
      {"7a ok x", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"18446744073709551615 ok x", ParsedReply{MAX, true, "x"}},
      {"18446744073709551616 ok x", std::nullopt},
      {"0000000000000000000000007 ok x", ParsedReply{7, true, "x"}},
      {"7  ok x", ParsedReply{7, false, "ok x"}},
      {"7 OK x", ParsedReply{7, false, "x"}},
      {"7 ok", ParsedReply{7, true, ""}},
      {"7", ParsedReply{7, false, ""}},
      {"7 fehler Platte voll", ParsedReply{7, false, "Platte voll"}},
      {" \t7 ok  mit  Leerzeichen \u00a0 ", ParsedReply{7, true, "mit  Leerzeichen"}},
      {"7 ok\u3000", ParsedReply{7, true, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_reply_line(c.rest), c.expected) << "[" << c.rest << "]";
}

// A reader run to its end on this thread; its child prints one ready line.
// The record is set up as a stop or a later start would leave it.
TEST(ReadyLine, CountsOnlyWhileTheRecordHoldsTheReadersOwnChild) {
  constexpr std::string_view ADDRESS = "http://127.0.0.1:9/";
  enum class Record { OwnChild, Stopped, LaterStart, LaterStartReady };
  struct Case {
    const char* what;
    Record record;
  };
  std::vector<Case> cases = {
      {"own child", Record::OwnChild},
      {"after a stop", Record::Stopped},
      {"after a later start, not yet ready", Record::LaterStart},
      {"after a later start that is ready", Record::LaterStartReady},
  };
  auto spawn = [](std::string script) {
    auto child = shell::ChildProcess::spawn({"/bin/sh", {"-c", std::move(script)}, "/", shell::environment_with({})});
    EXPECT_TRUE(child) << (child ? "" : child.error());
    return child;
  };
  // Each case starts with the update slot in Checking. Acting on the ready line resets it to Idle,
  // so the slot shows whether the line was acted on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = testing::FakeApp::create();
    app->registry().manage(make_app_state());
    app->registry().manage(std::make_shared<update::Updates>());
    *app->state<update::Updates>().pending.lock() = update::Checking{};
    auto child = spawn("echo 'KV_READY " + std::string(ADDRESS) + "'");
    ASSERT_TRUE(child);
    auto pipes = child->take_pipes();
    // The serial of this spawn is passed to the reader. The reader acts only while the record
    // holds the child with this serial, so after a stop (no child) or a later start (another
    // child) the ready line is ignored.
    std::uint64_t serial = child->serial();
    std::optional<std::string> later_url;
    {
      auto process = app->state<AppState>().process.lock();
      // Only for OwnChild does the child move into the record. In the other cases the test keeps
      // it and waits for it after the read.
      if (c.record == Record::OwnChild) process->child = std::move(*child);
      if (c.record == Record::Stopped) process->stopping = true;
      if (c.record == Record::LaterStart || c.record == Record::LaterStartReady) {
        auto later = spawn("exit 0");
        ASSERT_TRUE(later);
        process->child = std::move(*later);
      }
      // A later start that already has its own URL, which the stale ready line must leave
      // untouched.
      if (c.record == Record::LaterStartReady) later_url = process->url = "http://127.0.0.1:8/";
    }
    // Reads on this thread until end of input. The echo child exits after its one line, so the
    // call returns.
    read_server_stdout(StdoutReader{app->handle(), std::make_shared<RecentLines>(), std::move(pipes.stdout_read),
                                    std::nullopt, serial});
    auto navigations = app->navigations();
    bool idle = std::holds_alternative<update::Idle>(*app->state<update::Updates>().pending.lock());
    if (c.record == Record::OwnChild) {
      ASSERT_FALSE(navigations.empty());
      EXPECT_EQ(navigations[0], ADDRESS);
      EXPECT_TRUE(idle);
      continue;
    }
    (void)child->wait();
    EXPECT_EQ(navigations, std::vector<std::string>{});
    EXPECT_FALSE(idle) << "the update slot was taken";
    auto process = app->state<AppState>().process.lock();
    EXPECT_EQ(process->url, later_url);
    // A stop leaves no child in the record, while a later start's child stays in place and is
    // reaped here.
    EXPECT_EQ(process->child.has_value(), c.record != Record::Stopped);
    if (process->child) (void)process->child->wait();
  }
}

class ServerIo : public ServerFixture {
 protected:
  // Starts the stand-in and waits for its ready line.
  void start_ready() {
    // start_server returns before the ready line. The first navigation shows that the server is
    // ready, and it must come within 15 s.
    ASSERT_TRUE(start_server(*app));
    ASSERT_TRUE(app->wait_for_navigations(1, 15s));
  }
  bool no_pending_replies() { return state().pending_replies.lock()->empty(); }
};

TEST_F(ServerIo, BackupRoundTripWithRequestIdsThatFailedCallsUseUp) {
  // Fails at once with no server running, without waiting out its 5 s.
  auto before = send_server_command(*app, "sichern", std::nullopt, 5);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), SERVER_NOT_RUNNING_TEXT);
  start_ready();
  // The reply is the backup directory the server reports, and it must contain daten.json.
  auto reply = send_server_command(*app, "sichern", std::nullopt, 30);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(*reply) / "daten.json")) << *reply;
  // The call that failed before the server was ready took id 1.
  EXPECT_TRUE(log_contains("KV_SICHERUNG 2 ok ")) << log_text();
  // Receiving the reply removes its entry from pending_replies.
  EXPECT_TRUE(no_pending_replies());
}

TEST_F(ServerIo, AReplyLineIsReadByTheGrammar) {
  // The server prints this raw line with its id in place of {id}. The "+" sign, the "fehler"
  // status and the inner double spaces follow the grammar tested above, so the error keeps both
  // inner spaces and loses the trailing one.
  set_env("DEMO_SICHERN_RAW", "KV_SICHERUNG +{id} fehler  Platte  voll ");
  start_ready();
  auto reply = send_server_command(*app, "sichern", std::nullopt, 30);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Platte  voll");
}

TEST_F(ServerIo, ALateReplyFailsTheCommandAndIsOnlyLogged) {
  // The reply comes 1.5 s after the request, but the command waits only 1 s. It fails with
  // NO_REPLY_IN_TIME_TEXT and drops its pending entry. The late reply for id 1 is still logged,
  // and it causes no extra navigation.
  set_env("DEMO_SICHERN_DELAY_MS", "1500");
  start_ready();
  auto reply = send_server_command(*app, "sichern", std::nullopt, 1);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), NO_REPLY_IN_TIME_TEXT);
  EXPECT_TRUE(no_pending_replies());
  EXPECT_TRUE(wait_until([&] { return log_contains("KV_SICHERUNG 1 ok "); }));
  EXPECT_EQ(app->navigations().size(), 1u);
}

TEST_F(ServerIo, AServerThatEndsWhileACommandWaitsFailsItAtOnceAndShowsItsCode) {
  // The server never answers and exits after 1 s. The waiting command must fail with
  // ENDED_BEFORE_REPLY_TEXT long before its 600 s limit, and the record must be cleared of child,
  // stdin pipe, URL and stopping flag.
  set_env("DEMO_SICHERN_SILENT", "1");
  set_env("DEMO_EXIT_AFTER_MS", "1000");
  start_ready();
  auto started = Clock::now();
  auto reply = send_server_command(*app, "sichern", std::nullopt, 600);
  auto waited = Clock::now() - started;
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), ENDED_BEFORE_REPLY_TEXT);
  EXPECT_LT(waited, 60s);
  ASSERT_TRUE(wait_for_error_view());
  EXPECT_EQ(shown_error(), "Der Server hat sich beendet (Code 0).\n\n");
  auto process = state().process.lock();
  EXPECT_FALSE(process->child || process->stdin_pipe || process->url);
  EXPECT_FALSE(process->stopping);
}

TEST_F(ServerIo, ExitCodeThreeSaysKorvellaRunsAlreadyWithTheErrorLines) {
  // A living process (this one) holds the stand-in's data lock.
  auto lock = data / "daten" / "pglite" / "server.pid";
  std::filesystem::create_directories(lock.parent_path());
  // Writes this test's own pid into the lock file, so the server finds a living holder, ends, and
  // the view shows the already-running text followed by its error line.
  std::ofstream(lock) << getpid();
  ASSERT_TRUE(start_server(*app));
  ASSERT_TRUE(wait_for_error_view());
  EXPECT_EQ(shown_error(),
            "Korvella läuft bereits mit diesen Daten.\n\n"
            "Korvella-Server: Ein anderer Server arbeitet bereits mit diesen Daten.");
  EXPECT_EQ(app->navigations().size(), 1u);
}

TEST_F(ServerIo, TheErrorViewKeepsTheLastTwelveErrorLinesInOrder) {
  set_env("DEMO_STDERR_LINES", "20");
  set_env("DEMO_EXIT_AFTER_MS", "300");
  set_env("DEMO_EXIT_CODE", "5");
  ASSERT_TRUE(start_server(*app));
  ASSERT_TRUE(wait_for_error_view());
  std::string expected = "Der Server hat sich beendet (Code 5).\n\n";
  for (int n = 9; n <= 20; ++n) expected += "Fehlerzeile " + std::to_string(n) + (n < 20 ? "\n" : "");
  EXPECT_EQ(shown_error(), expected);
  EXPECT_TRUE(log_contains("Fehlerzeile 1\n"));
}

TEST_F(ServerIo, TheErrorViewShowsTheStartOfALongErrorLineAndTheLogAllOfIt) {
  // Several times as long as the reader holds at once.
  const std::size_t words = MAX_LINE_BYTES / 2;
  std::string line = "Lange Fehlerzeile:";
  for (std::size_t n = 0; n < words; ++n) line += " äöü";
  set_env("DEMO_STDERR_LINES", "1");
  set_env("DEMO_LONG_ERROR_LINE", std::to_string(words));
  // Time for the readers to take in the line; no output line lands inside it in the log.
  set_env("DEMO_EXIT_AFTER_MS", "2000");
  // Holds the ready line back for a minute, so the server exits with only its error output seen.
  set_env("DEMO_READY_DELAY_MS", "60000");
  ASSERT_TRUE(start_server(*app));
  ASSERT_TRUE(wait_for_error_view());
  // 18 characters, then 120 words of four and two more characters.
  static_assert(RECENT_LINE_CHARS == 18 + 120 * 4 + 2);
  // RECENT_LINE_CHARS counts characters, but substr counts bytes. The cut therefore uses the byte
  // lengths of the same pieces: 18 + 120 × 7 + 3 = 861 bytes.
  std::string shown_start = line.substr(0, 18 + 120 * std::string_view(" äöü").size() + std::string_view(" ä").size());
  // The cut line ends in "…" in the view, while the log holds the whole line between two line
  // breaks.
  EXPECT_EQ(shown_error(), "Der Server hat sich beendet (Code 0).\n\nFehlerzeile 1\n" + shown_start + "…");
  EXPECT_TRUE(log_text().find("\n" + line + "\n") != std::string::npos);
}

TEST_F(ServerIo, AServerEndedBySignalShowsThePlainText) {
  start_ready();
  pid_t pid = server_pid();
  ASSERT_GT(pid, 0);  // kill(-1, …) would reach every process of the user
  // A process killed by SIGKILL has no exit code, so the text has no "(Code …)" part.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(wait_for_error_view());
  EXPECT_EQ(shown_error(), "Der Server hat sich beendet.\n\n");
}

TEST_F(ServerIo, CarriageReturnsAndEmptyLinesReachTheLogAsLines) {
  // The server writes lines ended by carriage returns, plus empty lines. The log must hold no
  // "\r", each named line exactly once, and exactly two empty lines.
  set_env("DEMO_ODD_LINES", "1");
  start_ready();
  std::vector<std::string> lines;
  ASSERT_TRUE(wait_until([&] {
    auto text = log_text();
    lines.clear();
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return std::count(lines.begin(), lines.end(), "nach der leeren Zeile") == 1 &&
           std::count(lines.begin(), lines.end(), "Fehler mit Wagenrücklauf") == 1;
  }));
  EXPECT_EQ(log_text().find('\r'), std::string::npos);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "mit Wagenrücklauf"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 2);
}

TEST_F(ServerIo, OutputThatIsNotUtf8EndsReadingAndTheServerWithoutHanging) {
  // Invalid UTF-8 ends the reading. The process must then be gone, so kill(pid, 0) fails, and
  // server_pid returns -1. The line after the bad one must not be logged, and stop_server returns
  // within 1 s because nothing is left to wait for.
  set_env("DEMO_INVALID_UTF8", "1");
  ASSERT_TRUE(start_server(*app));
  pid_t pid = server_pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for_error_view());
  // The reader asked the running server to end, then reported its end.
  EXPECT_EQ(shown_error(), "Der Server hat sich beendet (Code 0).\n\n");
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(server_pid(), -1);
  EXPECT_FALSE(log_contains("nach der ungültigen Zeile"));
  auto started = Clock::now();
  stop_server(*app);
  EXPECT_LT(Clock::now() - started, 1s);
}

TEST_F(ServerIo, ASecondReadyLineReplacesTheAddressAndNavigatesAgain) {
  // The server prints a second ready line with "zweite/" appended. The reader records it as the
  // URL and navigates again, and the update slot, set to Checking before the start, ends as Idle.
  set_env("DEMO_SECOND_READY", "1");
  {
    auto slot = app->state<update::Updates>().pending.lock();
    *slot = update::Checking{};
  }
  ASSERT_TRUE(start_server(*app));
  ASSERT_TRUE(app->wait_for_navigations(2, 15s));
  auto navigations = app->navigations();
  EXPECT_EQ(navigations[1], navigations[0] + "zweite/");
  EXPECT_EQ(recorded_url(), navigations[1]);
  auto slot = app->state<update::Updates>().pending.lock();
  EXPECT_TRUE(std::holds_alternative<update::Idle>(*slot));
}

}  // namespace
}  // namespace korvella::desktop
