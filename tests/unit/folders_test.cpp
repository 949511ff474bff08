/*
 * Checks how the data and log folders are chosen. When the override variable is set, the data
 * folder is its value as written and the log folder is that value's 'protokoll' child. Otherwise
 * the fake app's platform folders, and their errors, pass through. The pure resolver
 * standard_folder_for runs against a map-backed environment lookup, so each platform's rule, the
 * XDG overrides and a missing home folder can be tried without touching the real environment.
 * home_folder falls back from an empty or unset HOME to the account database.
 */
#include "desktop/folders.hpp"

#include <gtest/gtest.h>

#include <map>

#include "shell/folders.hpp"
#include "support/fake_app.hpp"
#include "support/scoped_env.hpp"

namespace korvella::desktop {
namespace {

using shell::Platform;
using shell::StandardFolder;
using testing::FakeApp;

// The ScopedEnv member is the handle through which set and unset change the data-folder variable
// for the tests in this fixture.
class DataDirVariable : public ::testing::Test {
 protected:
  testing::ScopedEnv data_dir_{"KORVELLA_DATA_DIR"};
};

TEST_F(DataDirVariable, MovesDataAndLogUnchangedWithoutTouchingTheDisk) {
  auto app = FakeApp::create();
  struct Case {
    std::string value, data, log;
  };
  // Values are used verbatim, with no trimming, tilde expansion or making absolute. A trailing
  // slash stays on the data folder, and a trailing blank stays in '~/daten '. The log folder is
  // the value joined with 'protokoll' through path append, e.g. '/srv/korvella/' gives
  // '/srv/korvella/protokoll'.
  for (const auto& c : std::vector<Case>{{"/srv/korvella", "/srv/korvella", "/srv/korvella/protokoll"},
                                         {"/srv/korvella/", "/srv/korvella/", "/srv/korvella/protokoll"},
                                         {"", "", "protokoll"},
                                         {"relativ/ordner", "relativ/ordner", "relativ/ordner/protokoll"},
                                         {"~/daten ", "~/daten ", "~/daten /protokoll"}}) {
    data_dir_.set(c.value);
    EXPECT_EQ(data_folder(*app), std::filesystem::path(c.data)) << c.value;
    EXPECT_EQ(log_folder(*app), std::filesystem::path(c.log)) << c.value;
  }
  // Resolving a relative value must not create that folder; only the path is computed.
  EXPECT_FALSE(std::filesystem::exists("relativ"));
}

// With the variable unset, both functions return what the app's standard folder gives, including
// the error text once set_folders_fail makes folder lookups fail.
TEST_F(DataDirVariable, WithoutItThePlatformFoldersAndTheirErrorsServe) {
  data_dir_.unset();
  auto app = FakeApp::create();
  EXPECT_EQ(data_folder(*app), app->standard_folder(StandardFolder::AppData));
  EXPECT_EQ(log_folder(*app), app->standard_folder(StandardFolder::AppLog));
  app->set_folders_fail("Ordner unbekannt");
  EXPECT_EQ(data_folder(*app).error(), "Ordner unbekannt");
  EXPECT_EQ(log_folder(*app).error(), "Ordner unbekannt");
}

// Builds an EnvLookup over a fixed map; std::less<> lets find take the string_view name directly.
// An absent name yields nullopt, which stays distinct from a name set to an empty value.
shell::EnvLookup env_of(std::map<std::string, std::string, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(StandardFolderFor, FollowsEachPlatformsRule) {
  struct Case {
    Platform platform;
    std::map<std::string, std::string, std::less<>> env;
    StandardFolder which;
    std::string expected;
  };
  const std::string id = "de.korvella.desktop";
  // On Linux an XDG variable counts only when it holds an absolute path: an empty or relative
  // value falls back to the folder under home, e.g. XDG_DATA_HOME='relativ' still gives
  // /home/k/.local/share/<id>. macOS ignores XDG and puts logs under Library/Logs.
  std::vector<Case> cases = {
      {Platform::Linux, {}, StandardFolder::AppData, "/home/k/.local/share/" + id},
      {Platform::Linux, {}, StandardFolder::AppConfig, "/home/k/.config/" + id},
      {Platform::Linux, {}, StandardFolder::AppLog, "/home/k/.local/state/" + id},
      {Platform::Linux, {{"XDG_DATA_HOME", "/x/data"}}, StandardFolder::AppData, "/x/data/" + id},
      {Platform::Linux, {{"XDG_CONFIG_HOME", "/x/config"}}, StandardFolder::AppConfig, "/x/config/" + id},
      {Platform::Linux, {{"XDG_STATE_HOME", "/x/state"}}, StandardFolder::AppLog, "/x/state/" + id},
      {Platform::Linux, {{"XDG_DATA_HOME", ""}}, StandardFolder::AppData, "/home/k/.local/share/" + id},
      {Platform::Linux, {{"XDG_DATA_HOME", "relativ"}}, StandardFolder::AppData, "/home/k/.local/share/" + id},
      {Platform::MacOS, {{"XDG_DATA_HOME", "/x"}}, StandardFolder::AppData,
       "/home/k/Library/Application Support/" + id},
      {Platform::MacOS, {}, StandardFolder::AppConfig, "/home/k/Library/Application Support/" + id},
      {Platform::MacOS, {}, StandardFolder::AppLog, "/home/k/Library/Logs/" + id},
  };
  for (const auto& c : cases) {
    auto folder = shell::standard_folder_for(c.platform, env_of(c.env), "/home/k", id, c.which);
    ASSERT_TRUE(folder) << c.expected;
    EXPECT_EQ(*folder, std::filesystem::path(c.expected));
  }
}

// Home is needed only for the fallback: when XDG_STATE_HOME names the folder, a missing home still
// yields '/s/id', while macOS, which never consults XDG, fails.
TEST(StandardFolderFor, AnUnknownHomeIsAnErrorUnlessXdgNamesTheFolder) {
  EXPECT_FALSE(shell::standard_folder_for(Platform::MacOS, env_of({}), std::nullopt, "id", StandardFolder::AppData));
  EXPECT_FALSE(shell::standard_folder_for(Platform::Linux, env_of({}), std::nullopt, "id", StandardFolder::AppLog));
  EXPECT_EQ(shell::standard_folder_for(Platform::Linux, env_of({{"XDG_STATE_HOME", "/s"}}), std::nullopt, "id",
                                       StandardFolder::AppLog),
            std::filesystem::path("/s/id"));
}

TEST(HomeFolder, PrefersANonEmptyHome) {
  EXPECT_EQ(shell::home_folder(env_of({{"HOME", "/home/k"}})), std::filesystem::path("/home/k"));
  // Empty or unset: the account database, which knows this user.
  auto from_database = shell::home_folder(env_of({{"HOME", ""}}));
  ASSERT_TRUE(from_database);
  EXPECT_FALSE(from_database->empty());
  EXPECT_EQ(shell::home_folder(env_of({})), from_database);
}

}  // namespace
}  // namespace korvella::desktop
