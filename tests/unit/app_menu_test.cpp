/*
 * Tests the application menu in two parts: build_app_menu's result is compared as data, each entry
 * rendered to one line of text, and handle_menu_event is driven with menu ids on a fake app whose
 * recorded navigations, evaluated scripts, dialogs and folder openings (through a stub of the open
 * command) are checked afterwards. The menu-event tests start with the data-directory variable
 * unset, so the folders come from the fake app unless a test sets the variable itself.
 */
#include "desktop/app_menu.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/folders.hpp"
#include "support/fake_app.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_open.hpp"
#include "update/update_state.hpp"

namespace korvella::desktop {
namespace {

using testing::FakeApp;
using testing::StubOpen;

// Renders one entry as a comparable line: a custom item as id, label, a " disabled" mark and the
// accelerator in brackets; a predefined item as the integer of its kind, its label and, for an
// About item, name and version in parentheses; anything else as "separator".
std::string describe(const shell::MenuEntry& entry) {
  if (auto* item = std::get_if<shell::CustomItem>(&entry)) {
    return "custom " + item->id + " " + item->label + (item->enabled ? "" : " disabled") +
           (item->accelerator ? " [" + *item->accelerator + "]" : "");
  }
  if (auto* item = std::get_if<shell::PredefinedItem>(&entry)) {
    std::string text = "predefined " + std::to_string(static_cast<int>(item->kind)) + " " + item->label;
    if (item->about) text += " (" + item->about->name + " " + item->about->version + ")";
    return text;
  }
  return "separator";
}

// The expected table builds kind numbers through this helper, so it stays in step with the enum
// whatever its values are.
std::string kind(shell::PredefinedKind k) { return std::to_string(static_cast<int>(k)); }

TEST(AppMenu, EntriesAsData) {
  auto app = FakeApp::create();
  auto menu = build_app_menu(*app);
  using K = shell::PredefinedKind;
  // Submenus and their entries in exact order; the ids of the custom items here are the ones
  // handle_menu_event is driven with in the tests below.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Korvella",
       {"predefined " + kind(K::About) + " Über Korvella (Korvella 1.0.1)",
        "custom update Nach Updates suchen \u2026", "separator", "custom verbindung Verbindung \u2026",
        "custom daten Datenordner im Finder zeigen", "custom protokoll Protokoll des Servers zeigen", "separator",
        "predefined " + kind(K::Services) + " Dienste", "separator",
        "predefined " + kind(K::Hide) + " Korvella ausblenden", "predefined " + kind(K::HideOthers) + " Andere ausblenden",
        "predefined " + kind(K::ShowAll) + " Alle einblenden", "separator",
        "predefined " + kind(K::Quit) + " Korvella beenden"}},
      {"Bearbeiten",
       {"predefined " + kind(K::Undo) + " Widerrufen", "predefined " + kind(K::Redo) + " Wiederholen", "separator",
        "predefined " + kind(K::Cut) + " Ausschneiden", "predefined " + kind(K::Copy) + " Kopieren",
        "predefined " + kind(K::Paste) + " Einsetzen", "predefined " + kind(K::SelectAll) + " Alles auswählen"}},
      {"Darstellung", {"custom neu-laden Neu laden [CmdOrCtrl+R]", "predefined " + kind(K::Fullscreen) + " Vollbild"}},
      {"Fenster",
       {"predefined " + kind(K::Minimize) + " Im Dock ablegen", "predefined " + kind(K::Zoom) + " Zoomen", "separator",
        "predefined " + kind(K::CloseWindow) + " Fenster schließen"}},
  };
  // The count is asserted first because the loop indexes menu.bar.submenus by the expected count.
  ASSERT_EQ(menu.bar.submenus.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& submenu = menu.bar.submenus[i];
    EXPECT_EQ(submenu.title, expected[i].first);
    EXPECT_TRUE(submenu.enabled);
    std::vector<std::string> entries;
    for (const auto& entry : submenu.entries) entries.push_back(describe(entry));
    EXPECT_EQ(entries, expected[i].second) << submenu.title;
  }
  // Besides the bar, build_app_menu returns the update item by itself; its id must be the same
  // "update" as the entry in the first submenu.
  EXPECT_EQ(menu.update_item.id, "update");
}

TEST(AppMenu, AboutCarriesThePackageVersionWithSuffix) {
  // A version with both a pre-release and a build suffix must reach the About entry unchanged; the
  // About item is taken as the first entry of the first submenu.
  auto context = config::build_app_context_with_version_for_testing({}, "2.3.4-beta.1+b7");
  auto app = FakeApp::create(std::move(*context));
  auto menu = build_app_menu(*app);
  const auto& about = std::get<shell::PredefinedItem>(menu.bar.submenus[0].entries[0]);
  EXPECT_EQ(about.about->version, "2.3.4-beta.1+b7");
}

class MenuEvents : public ::testing::Test {
 protected:
  void SetUp() override { data_dir_.unset(); }
  testing::ScopedEnv data_dir_{"KORVELLA_DATA_DIR"};
};

// Only the exact ids act: "verbindung" navigates to the start page's connection anchor and
// "neu-laden" evaluates a reload. Ids that differ in case, separator or a trailing blank, the
// empty id and unknown ids do nothing, and once no window is present the known ids do nothing
// either, so both counts stay at one and no dialog or opening is recorded.
TEST_F(MenuEvents, ConnectionReloadAndUnknownIds) {
  auto app = FakeApp::create();
  StubOpen stub(app->root());
  handle_menu_event(*app, {"verbindung"});
  EXPECT_EQ(app->navigations(), std::vector<std::string>{"korvella://localhost/index.html#verbindung"});
  handle_menu_event(*app, {"neu-laden"});
  EXPECT_EQ(app->evals(), std::vector<std::string>{"location.reload()"});
  for (const char* id : {"Verbindung", "neu_laden", "", "update ", "unbekannt"}) handle_menu_event(*app, {id});
  app->set_window_present(false);
  handle_menu_event(*app, {"neu-laden"});
  handle_menu_event(*app, {"verbindung"});
  EXPECT_EQ(app->navigations().size(), 1u);
  EXPECT_EQ(app->evals().size(), 1u);
  EXPECT_TRUE(app->dialogs().empty());
  EXPECT_TRUE(stub.opened().empty());
}

// The data folder does not exist before the click and afterwards exists and is empty; the stub
// records each opening as "1|" followed by the path, and the log folder is opened as the second
// one.
TEST_F(MenuEvents, FoldersAreCreatedAndShown) {
  auto app = FakeApp::create();
  StubOpen stub(app->root());
  auto data = *data_folder(*app);
  auto log = *log_folder(*app);
  ASSERT_FALSE(std::filesystem::exists(data));
  handle_menu_event(*app, {"daten"});
  EXPECT_EQ(stub.wait_for(1), std::vector<std::string>{"1|" + data.string()});
  EXPECT_TRUE(std::filesystem::is_directory(data));
  EXPECT_TRUE(std::filesystem::is_empty(data));
  handle_menu_event(*app, {"protokoll"});
  EXPECT_EQ(stub.wait_for(2).at(1), "1|" + log.string());
  EXPECT_TRUE(std::filesystem::is_directory(log));
}

// The variable is set after the app was built and still moves both folders, so it is read at each
// event; the log folder is the "protokoll" subfolder of the chosen data folder.
TEST_F(MenuEvents, FoldersFollowTheDataDirVariable) {
  auto app = FakeApp::create();
  StubOpen stub(app->root());
  auto chosen = app->root() / "eigene daten";
  data_dir_.set(chosen.string());
  handle_menu_event(*app, {"daten"});
  ASSERT_EQ(stub.wait_for(1).size(), 1u);
  handle_menu_event(*app, {"protokoll"});
  EXPECT_EQ(stub.wait_for(2), (std::vector<std::string>{"1|" + chosen.string(), "1|" + (chosen / "protokoll").string()}));
  EXPECT_TRUE(std::filesystem::is_directory(chosen / "protokoll"));
}

// A regular file at the data folder's path is neither replaced nor refused: that path is handed to
// the open command as it is.
TEST_F(MenuEvents, AFileInThePlaceOfTheFolderIsOpenedAllTheSame) {
  auto app = FakeApp::create();
  StubOpen stub(app->root());
  auto data = *data_folder(*app);
  std::filesystem::create_directories(data.parent_path());
  std::ofstream(data) << "kein Ordner";
  handle_menu_event(*app, {"daten"});
  EXPECT_EQ(stub.wait_for(1), std::vector<std::string>{"1|" + data.string()});
  EXPECT_TRUE(std::filesystem::is_regular_file(data));
}

// With the fake's folder lookup failing, neither click opens anything; the fixed wait gives a late
// opening time to show up before the empty record is checked.
TEST_F(MenuEvents, FolderErrorDoesNothing) {
  auto app = FakeApp::create();
  StubOpen stub(app->root());
  app->set_folders_fail("kein Ordner");
  handle_menu_event(*app, {"daten"});
  handle_menu_event(*app, {"protokoll"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(stub.opened().empty());
}

// StubOpen with false stands for a missing open command: the click must write nothing to stderr
// and still leave the data folder created.
TEST_F(MenuEvents, MissingOpenCommandIsIgnoredSilently) {
  auto app = FakeApp::create();
  StubOpen no_command(app->root(), false);
  ::testing::internal::CaptureStderr();
  handle_menu_event(*app, {"daten"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::filesystem::is_directory(*data_folder(*app)));
}

// Each click runs its own check on a thread of its own; without an updater
// section the check answers with its reason in a dialog, and never touches
// the network.
TEST_F(MenuEvents, UpdateRunsTheMenuCheckOnItsOwnThreadPerClick) {
  auto context = config::build_app_context({});
  context->config.plugins.erase("updater");
  auto app = FakeApp::create(std::move(*context));
  // The Updates state is put into the fake app's registry before the clicks, because the update
  // entry's check works on it.
  app->registry().manage(std::make_shared<update::Updates>());
  handle_menu_event(*app, {"update"});
  handle_menu_event(*app, {"update"});
  // Polls with a ten-second deadline instead of one fixed sleep, so the test waits only as long as
  // the two threads need and fails rather than hangs if a dialog never comes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (app->dialogs().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto dialogs = app->dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  for (const auto& dialog : dialogs) EXPECT_EQ(dialog.title, "Updates");
}

}  // namespace
}  // namespace korvella::desktop
