#include "update/update_install.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <new>
#include <thread>

#include "desktop/main_window.hpp"
#include "desktop/server_start.hpp"
#include "support/scripted_updater.hpp"
#include "support/server_fixture.hpp"
#include "update/update_checks.hpp"

namespace korvella::update {
namespace {

using namespace std::chrono_literals;
using testing::offer;
using testing::status_of;
using testing::update_app;
using testing::use_scripted_updater;

// The largest 64-bit value, used to reach the edge where received × 100 no longer fits.
constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
// The fixed last paragraph of every confirmation message; expected messages are built as version
// line, notes block, then this text.
const std::string CLOSING =
    "Vor dem Update sichert Korvella automatisch alle Daten (Hilfsprogramme › Datensicherung). Danach startet das "
    "Programm neu.";

// Percent is received × 100 / total, rounded down and capped at 100: 9 of 1000 gives 0, 10 gives
// 1, 5000 gives 100. An absent or zero total gives no value. For MAX / 100 + 1 the product would
// wrap, and the expected 1 holds only if it clamps to MAX, since MAX / MAX = 1.
TEST(DownloadPercentage, WholePercentsOfAnAnnouncedLength) {
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    std::optional<std::uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {0, 1000, 0},    {9, 1000, 0},          {10, 1000, 1},         {999, 1000, 99},
      {1000, 1000, 100}, {5000, 1000, 100},   {1, std::nullopt, std::nullopt}, {1, 0, std::nullopt},
      {MAX / 100, MAX, 0},                    // fits: 99.99… % of one percent
      {MAX / 100 + 1, MAX, 1},                // the product saturates at MAX
      {MAX, 1, 100},
  };
  // The streamed text names the row, because a failing EXPECT inside the loop would not say which
  // case it was.
  for (const auto& c : cases)
    EXPECT_EQ(download_percentage(c.received, c.total), c.expected)
        << c.received << " of " << (c.total ? std::to_string(*c.total) : "none");
}

// Every status write that report_download_progress makes: the status is set
// to a marker before each call, so a write shows as phase "laden".
std::vector<std::optional<std::uint8_t>> progress_writes(const std::vector<std::size_t>& chunks,
                                                         std::optional<std::uint64_t> total) {
  // A fresh app and DownloadProgress per call, so each series starts from the progress object's
  // initial percentage.
  auto app = update_app();
  DownloadProgress progress(*app, "1.0.2", "Gesichert in /s.");
  std::vector<std::optional<std::uint8_t>> writes;
  for (auto chunk : chunks) {
    // Resetting the phase before every chunk makes a skipped write visible: the phase stays
    // "marker" and the chunk adds nothing to the result.
    set_update_status(*app, "marker", "", std::nullopt, "");
    // Each call passes one chunk's length; the running total is kept inside DownloadProgress, as
    // the 1000-byte series below shows.
    progress.report_download_progress(chunk, total);
    auto status = status_of(*app);
    if (status.phase == "marker") continue;
    EXPECT_EQ(status.phase, "laden");
    EXPECT_EQ(status.version, "1.0.2");
    // The text is the note given to the constructor followed by the loading sentence.
    EXPECT_EQ(status.text, "Gesichert in /s. Das Update wird geladen …");
    writes.push_back(status.prozent);
  }
  return writes;
}

// With 3-byte steps no whole percent is skipped: 12 bytes is the first 1%, and 333 × 3 = 999 is
// 99%. The final byte then makes 100%, so each of 1 … 100 is written exactly once.
TEST(ReportDownloadProgress, WritesOnlyWhenThePercentageChanges) {
  std::vector<std::size_t> threes(333, 3);
  threes.push_back(1);  // 1000 bytes in all
  std::vector<std::optional<std::uint8_t>> one_to_hundred;
  for (int p = 1; p <= 100; ++p) one_to_hundred.push_back(static_cast<std::uint8_t>(p));
  EXPECT_EQ(progress_writes(threes, 1000), one_to_hundred);

  using W = std::vector<std::optional<std::uint8_t>>;
  EXPECT_EQ(progress_writes({250, 250, 250, 250}, 1000), (W{25, 50, 75, 100}));
  // 7 of 1000 bytes stays at 0%, equal to the starting value, so no write happens.
  EXPECT_EQ(progress_writes({5, 1, 1}, 1000), W{});                      // still 0: nothing
  EXPECT_EQ(progress_writes({10, 10, 10}, std::nullopt), W{std::nullopt});  // none, once
  // A zero total is treated like no total: one write without a percentage.
  EXPECT_EQ(progress_writes({10, 10}, 0), W{std::nullopt});
  // 600 gives 60%, 1200 is capped at 100%, and 1800 is still 100%, so the third chunk writes
  // nothing.
  EXPECT_EQ(progress_writes({600, 600, 600}, 1000), (W{60, 100}));        // more than announced
}

// The notes are trimmed and framed by blank lines. Absent or empty notes leave the two separators
// back to back, and the dialog's parent is "main" while a window exists.
TEST(Confirmation, TitleMessageButtonsAndParent) {
  struct Case {
    std::optional<std::string> notes;
    std::string between;
  };
  const std::vector<Case> cases = {
      {"Neu: Etiketten", "\n\nNeu: Etiketten\n\n"},
      {" \n Neu: Etiketten\n\t", "\n\nNeu: Etiketten\n\n"},
      {std::nullopt, "\n\n\n\n"},
      {"", "\n\n\n\n"},
  };
  for (const auto& c : cases) {
    auto app = update_app();
    // No answer is pushed, so the fake's default answer declines and the flow ends after the
    // dialog.
    install_update_flow(*app, *desktop::built_in_server(app), offer("1.0.2", c.notes), std::nullopt);
    auto dialogs = app->dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Korvella 1.0.2 ist da");
    EXPECT_EQ(dialogs[0].message, "Installiert ist Version 1.0.1." + c.between + CLOSING);
    EXPECT_EQ(dialogs[0].ok_label, "Jetzt aktualisieren");
    EXPECT_EQ(dialogs[0].cancel_label, "Später");
    EXPECT_EQ(dialogs[0].parent, "main");
  }
  auto app = update_app();
  // Without a window the dialog is shown without a parent.
  app->set_window_present(false);
  install_update_flow(*app, *desktop::built_in_server(app), offer(), std::nullopt);
  ASSERT_EQ(app->dialogs().size(), 1u);
  EXPECT_FALSE(app->dialogs()[0].parent);
}

// Declining must leave the busy flag clear, build no updater and log nothing. It navigates only
// when a return address is given.
TEST(Declining, GoesToTheReturnAddressAndChangesNothingElse) {
  for (std::optional<std::string> address : {std::optional<std::string>("http://127.0.0.1:51810/"),
                                             std::optional<std::string>()}) {
    auto app = update_app();
    auto script = use_scripted_updater(*app);
    // An earlier error status is set so that "left untouched" can be told apart from a reset.
    set_update_status(*app, "fehler", "1.0.0", std::nullopt, "früher");
    install_update_flow(*app, *desktop::built_in_server(app), offer(), address);
    EXPECT_EQ(app->navigations(), address ? std::vector<std::string>{*address} : std::vector<std::string>{});
    EXPECT_EQ(status_of(*app).phase, "fehler");
    EXPECT_EQ(status_of(*app).text, "früher");
    EXPECT_FALSE(*app->state<Updates>().busy.lock());
    EXPECT_EQ(testing::server_log(*app), "");
    EXPECT_EQ(script->builds, 0);

    // A menu check works again at once.
    script->check_result = std::nullopt;
    check_updates_from_menu(app, desktop::built_in_server(app));
    EXPECT_EQ(app->dialogs().back().title, "Korvella ist aktuell");
  }
}

// A preset busy flag stands for another running flow. The confirmed flow still shows its dialog,
// then stops before touching status, navigation, log or updater.
TEST(Confirming, WhileAnotherFlowIsBusyEndsWithoutATrace) {
  auto app = update_app();
  auto script = use_scripted_updater(*app);
  *app->state<Updates>().busy.lock() = true;
  app->push_dialog_answer(true);
  install_update_flow(*app, *desktop::built_in_server(app), offer(), "http://127.0.0.1:51810/");
  EXPECT_EQ(app->dialogs().size(), 1u);
  EXPECT_TRUE(app->navigations().empty());
  EXPECT_EQ(status_of(*app).phase, "ruhe");
  EXPECT_EQ(testing::server_log(*app), "");
  EXPECT_EQ(script->builds, 0);
  // The flag stays set because this flow never took it; it must not release another flow's flag.
  EXPECT_TRUE(*app->state<Updates>().busy.lock());
}

// update_app starts no server, so the backup fails before any download. The window is still sent
// to the update view, though no return address was given.
TEST(Confirming, WithoutARunningServerTheBackupFails) {
  auto app = update_app();
  auto script = use_scripted_updater(*app);
  app->push_dialog_answer(true);
  install_update_flow(*app, *desktop::built_in_server(app), offer(), std::nullopt);
  const std::string message = "Die Sicherung ist fehlgeschlagen: Der eingebaute Server läuft nicht.";
  auto status = status_of(*app);
  EXPECT_EQ(status.phase, "fehler");
  EXPECT_EQ(status.version, "1.0.2");
  EXPECT_FALSE(status.prozent);
  EXPECT_EQ(status.text, message);
  EXPECT_FALSE(*app->state<Updates>().busy.lock());
  EXPECT_EQ(script->downloads, 0);
  EXPECT_EQ(app->navigations(), std::vector<std::string>{std::string(desktop::START_PAGE_URL) + "#update"});
  EXPECT_EQ(testing::server_log(*app), "[Programm] Update auf 1.0.2: " + message + "\n");
}

// Flows against the stand-in server, with a scripted updater.
class InstallFlow : public testing::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    script = use_scripted_updater(*app);
  }

  // Starts the stand-in, with the environment as it is now, and waits for its ready line.
  void start_ready() { ASSERT_TRUE(testing::start_server_until_ready(*app)); }

  bool server_running() { return server_pid() != -1; }
  bool busy() { return *app->state<Updates>().busy.lock(); }

  // Runs a confirmed flow to its end on a thread of its own.
  void run_confirmed_flow(std::optional<std::string> return_address = std::nullopt) {
    // The answer is queued before the thread starts, so the flow's dialog reads a confirmation;
    // join makes the assertions see the finished flow.
    app->push_dialog_answer(true);
    std::thread flow(
        [this, return_address] { install_update_flow(*app, *desktop::built_in_server(app), offer(), return_address); });
    flow.join();
  }

  std::shared_ptr<testing::UpdaterScript> script;
};

TEST_F(InstallFlow, SuccessRunsEveryStepInOrder) {
  set_env("DEMO_SICHERN_DELAY_MS", "400");
  start_ready();
  UpdateStatus at_download, at_install;
  // Starts true so that an install hook which never ran cannot pass the check below.
  bool running_at_install = true;
  script->on_download = [&] { at_download = status_of(*app); };
  script->on_install = [&] {
    at_install = status_of(*app);
    running_at_install = server_running();
  };
  app->push_dialog_answer(true);
  std::thread flow([this] { install_update_flow(*app, *desktop::built_in_server(app), offer(), std::nullopt); });

  // The window reaches the update view only once the status reads "sichern".
  const std::string update_view = std::string(desktop::START_PAGE_URL) + "#update";
  // Waits until the last navigation is the update view, which the flow reaches only once the
  // backup phase has been written.
  ASSERT_TRUE(testing::wait_until([&] {
    auto shown = testing::navigations_without_error_views(*app);
    return !shown.empty() && shown.back() == update_view;
  }));
  EXPECT_EQ(status_of(*app).phase, "sichern");
  EXPECT_EQ(status_of(*app).text, "Ihre Daten werden gesichert …");
  flow.join();

  // The searched prefix is 36 characters long, so what follows it up to the line end is the backup
  // folder's path.
  auto backup = log_text().substr(log_text().find("Sicherung vor dem Update auf 1.0.2: ") + 36);
  backup = backup.substr(0, backup.find('\n'));
  ASSERT_FALSE(backup.empty());
  EXPECT_TRUE(std::filesystem::is_directory(backup)) << backup;

  EXPECT_EQ(at_download.phase, "laden");
  // At the start of the download the percentage is 0 rather than absent, and the text names the
  // backup folder.
  EXPECT_EQ(at_download.prozent, 0);
  EXPECT_EQ(at_download.text, "Gesichert in " + backup + ". Das Update wird geladen …");
  // The flow passes this timeout on to the download through the offered update.
  EXPECT_EQ(script->download_timeout, UPDATE_DOWNLOAD_TIMEOUT_SECONDS);
  EXPECT_EQ(at_install.phase, "installieren");
  EXPECT_FALSE(at_install.prozent);
  EXPECT_EQ(at_install.text, "Gesichert in " + backup + ". Korvella wird beendet und das Update installiert …");
  EXPECT_FALSE(running_at_install) << "the server is stopped before the install";

  auto status = status_of(*app);
  EXPECT_EQ(status.phase, "neustart");
  EXPECT_EQ(status.version, "1.0.2");
  EXPECT_EQ(status.text, "Korvella startet neu …");
  // After a successful install the busy flag stays set, so no other flow can start before the
  // restart.
  EXPECT_EQ(app->restarts(), 1);
  EXPECT_TRUE(busy());
  EXPECT_TRUE(log_contains("[Programm] Update auf 1.0.2 installiert, Neustart\n"));
}

// Each case fails at one step. downloads and installs show how far the flow got, and
// server_afterwards is false once the install was reached, because the server is stopped before
// installing. The throwing hooks check that a bad_alloc becomes the "zu wenig Arbeitsspeicher"
// reason.
TEST_F(InstallFlow, FailuresEndInTheErrorPhase) {
  const std::string install_message =
      "Das Update ließ sich nicht installieren (Platte voll). Die bisherige Version bleibt. Liegt Korvella noch im "
      "geöffneten Abbild (DMG) oder im Ordner „Downloads“? Dann Korvella in den Ordner „Programme“ ziehen und von "
      "dort starten.";
  const std::function<void()> no_memory = [] { throw std::bad_alloc(); };
  struct Case {
    std::string name;
    std::optional<std::string> sichern_raw, download_error, install_error;
    std::string message;
    int downloads, installs;
    bool server_afterwards;
    std::function<void()> on_download = {}, on_install = {};
  };
  const std::vector<Case> cases = {
      {"backup", "KV_SICHERUNG {id} fehler Kein Platz", std::nullopt, std::nullopt,
       "Die Sicherung ist fehlgeschlagen: Kein Platz", 0, 0, true},
      {"download", std::nullopt, "Signatur passt nicht zum Paket", std::nullopt,
       "Das Update ließ sich nicht laden (Signatur passt nicht zum Paket). Es wurde nichts verändert.", 1, 0, true},
      {"install", std::nullopt, std::nullopt, "Platte voll", install_message, 1, 1, false},
      {"download throws", std::nullopt, std::nullopt, std::nullopt,
       "Das Update ließ sich nicht laden (zu wenig Arbeitsspeicher). Es wurde nichts verändert.", 1, 0, true,
       no_memory},
      {"install throws", std::nullopt, std::nullopt, std::nullopt,
       "Das Update ließ sich nicht installieren (zu wenig Arbeitsspeicher). Die bisherige Version bleibt. Liegt "
       "Korvella noch im geöffneten Abbild (DMG) oder im Ordner „Downloads“? Dann Korvella in den Ordner "
       "„Programme“ ziehen und von dort starten.",
       1, 1, false, {}, no_memory},
  };
  for (const auto& c : cases) {
    // Unsetting matters because the environment and the script carry over between cases in this
    // loop.
    if (c.sichern_raw) set_env("DEMO_SICHERN_RAW", *c.sichern_raw);
    else unset_env("DEMO_SICHERN_RAW");
    script->download_error = c.download_error;
    script->install_error = c.install_error;
    script->on_download = c.on_download;
    script->on_install = c.on_install;
    // The script is shared across cases, so its counters restart for each one.
    script->downloads = script->installs = 0;
    // Started on every pass because the install cases leave the server stopped.
    start_ready();

    run_confirmed_flow();

    auto status = status_of(*app);
    EXPECT_EQ(status.phase, "fehler") << c.name;
    EXPECT_EQ(status.version, "1.0.2") << c.name;
    EXPECT_FALSE(status.prozent) << c.name;
    EXPECT_EQ(status.text, c.message) << c.name;
    EXPECT_FALSE(busy()) << c.name;
    EXPECT_EQ(script->downloads, c.downloads) << c.name;
    EXPECT_EQ(script->installs, c.installs) << c.name;
    EXPECT_EQ(server_running(), c.server_afterwards) << c.name;
    EXPECT_TRUE(log_contains("[Programm] Update auf 1.0.2: " + c.message + "\n")) << c.name;
    EXPECT_EQ(app->restarts(), 0) << c.name;
  }
}

TEST_F(InstallFlow, OfTwoConfirmedFlowsOnlyOneRuns) {
  // A one-second backup keeps the first flow busy long enough for the second confirmation to find
  // the flag taken.
  set_env("DEMO_SICHERN_DELAY_MS", "1000");
  start_ready();
  app->push_dialog_answer(true);
  app->push_dialog_answer(true);
  std::thread first(
      [this] { install_update_flow(*app, *desktop::built_in_server(app), offer(), "http://127.0.0.1:1/a"); });
  std::thread second(
      [this] { install_update_flow(*app, *desktop::built_in_server(app), offer(), "http://127.0.0.1:1/b"); });
  first.join();
  second.join();
  // Both flows show their dialogs, but only one backs up, downloads and restarts.
  EXPECT_EQ(app->dialogs().size(), 2u);
  EXPECT_EQ(script->downloads, 1);
  EXPECT_EQ(app->restarts(), 1);
  std::string log = log_text();
  auto first_backup = log.find("Sicherung vor dem Update");
  ASSERT_NE(first_backup, std::string::npos);
  // The second search starts after the first hit, so any second backup line would be found.
  EXPECT_EQ(log.find("Sicherung vor dem Update", first_backup + 1), std::string::npos);
  // Neither return address was visited: the server's page, then the update view only.
  auto navigations = testing::navigations_without_error_views(*app);
  // The first navigation is the server page from start_ready.
  ASSERT_EQ(navigations.size(), 2u);
  EXPECT_EQ(navigations[1], std::string(desktop::START_PAGE_URL) + "#update");
}

}  // namespace
}  // namespace korvella::update
