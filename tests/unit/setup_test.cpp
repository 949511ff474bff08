#include "desktop/setup.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/folder_move.hpp"
#include "desktop/folders.hpp"
#include "support/fake_app.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/wait_until.hpp"
#include "update/update_state.hpp"

namespace korvella::desktop {
namespace {

using testing::FakeApp;
namespace fs = std::filesystem;

// --- folder move -------------------------------------------------------------

struct MoveFixture {
  fs::path root;
  fs::path folder(const std::string& kind) const { return root / kind / "de.korvella.desktop"; }
  fs::path old(const std::string& kind) const { return root / kind / "de.korvella.app"; }
  void make_old(const std::string& kind, const std::string& marker) const {
    fs::create_directories(old(kind));
    std::ofstream(old(kind) / "marker") << marker;
  }
};

std::string moved_line(const fs::path& from, const fs::path& to) {
  return "Ordner umgezogen: " + from.string() + " \u2192 " + to.string() + "\n";
}

TEST(FolderMove, Table) {
  auto app = FakeApp::create();
  MoveFixture f{app->root()};
  std::vector<std::optional<fs::path>> three = {f.folder("data"), f.folder("config"), f.folder("state")};

  {  // nothing left behind: nothing happens
    std::ostringstream out;
    move_old_folders(three, out);
    EXPECT_EQ(out.str(), "");
  }
  {  // only the log folder
    f.make_old("state", "log");
    std::ostringstream out;
    move_old_folders(three, out);
    EXPECT_EQ(out.str(), moved_line(f.old("state"), f.folder("state")));
    EXPECT_FALSE(fs::exists(f.old("state")));
    EXPECT_TRUE(fs::exists(f.folder("state") / "marker"));
  }
  {  // old and new both present: both stay as they are
    f.make_old("data", "old");
    fs::create_directories(f.folder("data"));
    std::ostringstream out;
    move_old_folders(three, out);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(fs::exists(f.old("data") / "marker"));
    EXPECT_FALSE(fs::exists(f.folder("data") / "marker"));
  }
  {  // the old path is a file
    fs::create_directories(f.root / "config");
    std::ofstream(f.old("config")) << "no folder";
    std::ostringstream out;
    move_old_folders(three, out);
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(fs::exists(f.folder("config")));
  }
  {  // unresolved folders and the root are skipped
    std::ostringstream out;
    move_old_folders({std::nullopt, fs::path("/")}, out);
    EXPECT_EQ(out.str(), "");
  }
}

TEST(FolderMove, AllThreeInOrder) {
  auto app = FakeApp::create();
  MoveFixture f{app->root()};
  for (const char* kind : {"data", "config", "state"}) f.make_old(kind, kind);
  std::ostringstream out;
  move_old_folders({f.folder("data"), f.folder("config"), f.folder("state")}, out);
  EXPECT_EQ(out.str(), moved_line(f.old("data"), f.folder("data")) + moved_line(f.old("config"), f.folder("config")) +
                           moved_line(f.old("state"), f.folder("state")));
}

// Where data and settings folder coincide (as on macOS): a move done in the
// first pass leaves nothing for the second; a failed one is tried and
// reported twice.
TEST(FolderMove, CoincidingFolders) {
  auto app = FakeApp::create();
  MoveFixture f{app->root()};
  f.make_old("support", "x");
  std::ostringstream out;
  move_old_folders({f.folder("support"), f.folder("support")}, out);
  EXPECT_EQ(out.str(), moved_line(f.old("support"), f.folder("support")));

  // A dangling link in the new folder's place: it does not exist for the
  // check, yet a directory cannot be renamed onto it (even for root).
  f.make_old("other", "y");
  fs::create_symlink(f.root / "nowhere", f.folder("other"));
  std::ostringstream failed;
  move_old_folders({f.folder("other"), f.folder("other")}, failed);
  std::string line = "Ordner " + f.old("other").string() + " ließ sich nicht umziehen: Not a directory\n";
  EXPECT_EQ(failed.str(), line + line);
  EXPECT_TRUE(fs::exists(f.old("other") / "marker"));
}

class DataDirVariable : public ::testing::Test {
 protected:
  testing::ScopedEnv data_dir_{"KORVELLA_DATA_DIR"};
};

TEST_F(DataDirVariable, SetEvenEmptySkipsTheMove) {
  auto app = FakeApp::create();
  MoveFixture f{app->root()};
  f.make_old("data", "d");
  for (const char* value : {"", "/somewhere"}) {
    data_dir_.set(value);
    std::ostringstream out;
    move_folders_of_old_identifier(*app, out);
    EXPECT_EQ(out.str(), "") << value;
  }
  data_dir_.unset();
  std::ostringstream out;
  move_folders_of_old_identifier(*app, out);
  EXPECT_EQ(out.str(), moved_line(f.old("data"), *app->standard_folder(shell::StandardFolder::AppData)));
}

// --- setup and signals ---------------------------------------------------------
// The signal handlers are the process's: every test that runs setup_app ends
// its signal thread with a signal, so no two threads wait at once.

bool wait_until(const std::function<bool()>& condition) {
  return testing::wait_until(condition, std::chrono::seconds(30));
}

std::shared_ptr<FakeApp> app_for_setup(bool with_updater) {
  auto context = config::build_app_context({});
  if (with_updater) {
    // A local address that refuses at once, so the check ends quickly offline.
    context->config.plugins["updater"]["endpoints"] = {"https://127.0.0.1:1/{{target}}/{{current_version}}"};
  } else {
    context->config.plugins.erase("updater");
  }
  auto app = FakeApp::create(std::move(*context));
  app->registry().manage(std::make_shared<update::Updates>());
  // Keeps folder moves out of these tests, and the log inside the app's root.
  setenv("KORVELLA_DATA_DIR", (app->root() / "daten").c_str(), 1);
  return app;
}

class Setup : public DataDirVariable {
 protected:
  void SetUp() override {
    // Signals an earlier test raised after its thread had ended stay pending.
    auto delivery = shell::SignalDelivery::create();
    ASSERT_TRUE(delivery);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ASSERT_TRUE(delivery->add(signal));
    (void)delivery->take_pending();
  }
};

TEST_F(Setup, InstallsMenuAndHookAndTheFirstSignalExitsOnce) {
  auto app = app_for_setup(false);
  ASSERT_TRUE(setup_app(*app));
  ASSERT_TRUE(app->menu());
  EXPECT_EQ(app->menu()->submenus.size(), 4u);
  EXPECT_TRUE(app->menu_hook());
  EXPECT_EQ(app->state<update::Updates>().menu_item.lock()->value().id, "update");
  // A reason applies (no updater section): no check at start.
  EXPECT_TRUE(std::holds_alternative<update::Idle>(*app->state<update::Updates>().pending.lock()));

  // The installed hook is the menu handler.
  app->menu_hook()(*app, {"verbindung"});
  EXPECT_EQ(app->navigations(), std::vector<std::string>{"korvella://localhost/index.html#verbindung"});

  ASSERT_EQ(::raise(SIGHUP), 0);
  ASSERT_TRUE(wait_until([&] { return !app->exits().empty(); }));
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_EQ(::raise(SIGINT), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(app->exits(), std::vector<int>{0});
  fs::remove_all(app->root());  // the periodic thread keeps the app alive
}

TEST_F(Setup, StartsTheFirstCheckWhenUpdatesAreOffered) {
  auto app = app_for_setup(true);
  ASSERT_TRUE(setup_app(*app));
  // Checking at once; the failed check then parks "nothing found".
  ASSERT_TRUE(wait_until([&] {
    auto pending = app->state<update::Updates>().pending.lock();
    auto* parked = std::get_if<update::Parked>(&*pending);
    return parked && !parked->update;
  }));
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_TRUE(wait_until([&] { return app->exits() == std::vector<int>{0}; }));
  fs::remove_all(app->root());
}

TEST_F(Setup, PoisonedLocksKeepTheirValuesAndSetupGoesOn) {
  auto app = app_for_setup(true);
  auto& updates = app->state<update::Updates>();
  updates.menu_item.poison_for_testing();
  updates.pending.poison_for_testing();
  ASSERT_TRUE(setup_app(*app));
  EXPECT_EQ(*updates.menu_item.lock(), std::nullopt);
  EXPECT_TRUE(app->menu_hook());
  // The check still ran: it could not park, and its failure went to the log.
  ASSERT_TRUE(wait_until([&] {
    return testing::read_file(*log_folder(*app) / "server.log").find("Suche nach Updates: ") != std::string::npos;
  }));
  EXPECT_TRUE(std::holds_alternative<update::Idle>(*updates.pending.lock()));
  ASSERT_EQ(::raise(SIGINT), 0);
  ASSERT_TRUE(wait_until([&] { return app->exits() == std::vector<int>{0}; }));
  fs::remove_all(app->root());
}

// A signal that came before the thread started is found at its first look.
TEST(Signals, PendingBeforeTheThreadStarts) {
  auto app = FakeApp::create();
  auto delivery = shell::SignalDelivery::create();
  ASSERT_TRUE(delivery);
  ASSERT_TRUE(delivery->add(SIGHUP));
  ASSERT_EQ(::raise(SIGHUP), 0);
  exit_on_signal(app, *delivery);  // returns only after its exit request
  EXPECT_EQ(app->exits(), std::vector<int>{0});
  EXPECT_TRUE(delivery->take_pending().empty());
}

TEST(Signals, EachSignalIsTakenOnceInOrderOfRegistration) {
  auto delivery = shell::SignalDelivery::create();
  ASSERT_TRUE(delivery);
  ASSERT_TRUE(delivery->add(SIGUSR2));
  ASSERT_TRUE(delivery->add(SIGUSR1));
  ASSERT_EQ(::raise(SIGUSR1), 0);
  ASSERT_EQ(::raise(SIGUSR2), 0);
  ASSERT_EQ(::raise(SIGUSR1), 0);
  EXPECT_EQ(delivery->take_pending(), (std::vector<int>{SIGUSR2, SIGUSR1}));
  EXPECT_TRUE(delivery->take_pending().empty());
  EXPECT_FALSE(delivery->add(0));
}

}  // namespace
}  // namespace korvella::desktop
