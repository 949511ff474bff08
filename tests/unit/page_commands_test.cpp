/*
 * Tests the four commands the desktop app answers for its start page: starten, verbinden,
 * verbindung and update_stand. The fixture builds a fake app whose registry holds fresh app state
 * and update state. A server URL recorded in the process state stands in for a running built-in
 * server. Each test inspects the effects: the connection file under the config folder, the
 * recorded navigations and the stop flag. invoke_commands returns nullopt for a name it does not
 * handle and a reply otherwise, which outcome flattens into one comparable string.
 */
#include "desktop/page_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/connection.hpp"
#include "desktop/server_start.hpp"
#include "desktop/startup.hpp"
#include "desktop/state.hpp"
#include "shell/command_args.hpp"
#include "shell/process.hpp"
#include "support/fake_app.hpp"
#include "support/files.hpp"
#include "update/update_state.hpp"

namespace korvella::desktop {
namespace {

using testing::FakeApp;
using Json = nlohmann::json;

// The two rejection texts verbinden gives for bad addresses, compared in full below.
const std::string INCOMPLETE = "Bitte eine vollständige Adresse angeben, z. B. https://korvella.meine-firma.de";
const std::string NEEDS_HTTPS = "Bitte eine Adresse mit https:// angeben.";
// What start_server does when a server is recorded as ready: it only moves
// the window there. That makes "the built-in server was started" visible
// without a real server.
const std::string READY_SERVER = "http://127.0.0.1:51810/start";

class PageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = FakeApp::create();
    app_->registry().manage(make_app_state());
    app_->registry().manage(std::make_shared<update::Updates>());
  }
  // Clears any executable path a test set, so it does not carry into the next test.
  void TearDown() override { shell::set_executable_path_for_testing(std::nullopt); }

  // Both read or write the process record through its lock, as the commands themselves do.
  void record_ready_server() { app_->state<AppState>().process.lock()->url = READY_SERVER; }
  bool stop_requested() { return app_->state<AppState>().process.lock()->stopping; }

  // nullopt means the name was not handled; a returned reply may still hold an error.
  std::optional<shell::CommandReply> call(std::string_view name, const Json& args = Json::object()) {
    return invoke_commands(*app_, name, args);
  }
  // The reply's JSON text, or "rejected: <text>".
  std::string outcome(std::string_view name, const Json& args = Json::object()) {
    auto reply = call(name, args);
    if (!reply) return "not handled";
    if (!*reply) return "rejected: " + reply->error().get<std::string>();
    return reply->value().dump();
  }
  // nullopt when no connection file exists, which keeps 'nothing written' apart from a record for
  // the built-in server.
  std::optional<std::string> file_text() {
    auto file = *app_->standard_folder(shell::StandardFolder::AppConfig) / "verbindung.json";
    if (!std::filesystem::exists(file)) return std::nullopt;
    return testing::read_file(file);
  }

  std::shared_ptr<FakeApp> app_;
};

TEST_F(PageCommands, OnlyTheFourExactNamesAreHandled) {
  // Matching is exact. Other case, a trailing blank, a hyphen for the underscore, or a longer or
  // shorter name all fall through unhandled, and nothing navigates.
  for (const char* name : {"Starten", "starten ", "STARTEN", "verbinden2", "update-stand", "", "start"})
    EXPECT_EQ(outcome(name), "not handled") << name;
  EXPECT_TRUE(app_->navigations().empty());
}

TEST_F(PageCommands, StartenWithoutFileStartsTheBuiltInServer) {
  record_ready_server();
  EXPECT_EQ(outcome("starten"), "null");
  EXPECT_EQ(app_->navigations(), std::vector<std::string>{READY_SERVER});
}

TEST_F(PageCommands, StartenPassesOnTheStartError) {
  auto folder = app_->root() / "programm";
  // With the executable path pointed into 'programm', the server start looks for node beside it.
  // starten returns the spawn error built from that path and the ENOENT text, unchanged.
  shell::set_executable_path_for_testing(folder / "korvella");
  EXPECT_EQ(outcome("starten"),
            "rejected: " + server_spawn_error(folder / "node", shell::system_error_text(ENOENT)));
}

TEST_F(PageCommands, StartenFollowsTheStoredChoice) {
  record_ready_server();
  // A stored address is navigated in parsed form, which is why the recorded navigation ends with a
  // slash.
  ASSERT_TRUE(write_connection(*app_, {"https://shop.example"}));
  EXPECT_EQ(outcome("starten"), "null");
  ASSERT_TRUE(write_connection(*app_, {""}));  // the empty text means the built-in server
  EXPECT_EQ(outcome("starten"), "null");
  EXPECT_EQ(app_->navigations(), (std::vector<std::string>{"https://shop.example/", READY_SERVER}));

  ASSERT_TRUE(write_connection(*app_, {"   "}));  // not trimmed again: the navigation fails
  std::string error;
  // The expected text comes from the URL parser itself, so starten passes the parse error on
  // unchanged.
  ASSERT_FALSE(shell::url::parse("   ", error));
  EXPECT_EQ(outcome("starten"), "rejected: " + error);
}

struct VerbindenCase {
  Json server;  // discarded: the key is left out
  std::string outcome;
  std::optional<std::string> stored;  // none: the built-in server; "-": no file written
};

TEST_F(PageCommands, VerbindenNormalisesValidatesStoresAndActs) {
  const std::vector<VerbindenCase> cases = {
      {nullptr, "null", std::nullopt},
      {Json::value_t::discarded, "null", std::nullopt},
      {"", "null", std::nullopt},
      {" \t\n", "null", std::nullopt},
      {"///", "null", std::nullopt},
      {"\u3000// \u00A0", "null", std::nullopt},
      {"\u3000/ / \u00A0", "rejected: " + INCOMPLETE, "-"},  // the blank before the last "/" stays
      {"  https://a.example//  ", "null", "https://a.example"},
      {"\u2028https://a.example/pfad/\u205F", "null", "https://a.example/pfad"},
      {"https://a.example/ x /", "null", "https://a.example/ x "},
      {"HTTPS://A.example", "null", "HTTPS://A.example"},
      {"http://localhost:8080", "null", "http://localhost:8080"},
      {"http://LOCALHOST", "null", "http://LOCALHOST"},
      {"http://127.0.0.1", "null", "http://127.0.0.1"},
      {"http://127.1:3000", "null", "http://127.1:3000"},
      {"ws://127.0.0.1:1", "null", "ws://127.0.0.1:1"},
      {"https://[::1]:8443", "null", "https://[::1]:8443"},
      {"http://[::1]:8080", "rejected: " + NEEDS_HTTPS, "-"},
      {"http://a.example", "rejected: " + NEEDS_HTTPS, "-"},
      {"http://127.0.0.2", "rejected: " + NEEDS_HTTPS, "-"},
      {"localhost:8080", "rejected: " + NEEDS_HTTPS, "-"},
      {"file:///tmp/x", "rejected: " + NEEDS_HTTPS, "-"},
      {"127.0.0.1:8080", "rejected: " + INCOMPLETE, "-"},
      {"a.example", "rejected: " + INCOMPLETE, "-"},
      {"https://", "rejected: " + INCOMPLETE, "-"},
  };
  for (const auto& c : cases) {
    // Calling SetUp again gives each case a fresh fake app, so files, navigations and the stop
    // flag start empty.
    SetUp();
    record_ready_server();
    Json args = Json::object();
    if (!c.server.is_discarded()) args["server"] = c.server;
    std::string label = c.server.is_discarded() ? "(missing)" : c.server.dump();
    EXPECT_EQ(outcome("verbinden", args), c.outcome) << label;
    if (c.stored == "-") {
      EXPECT_EQ(file_text(), std::nullopt) << label;
      EXPECT_TRUE(app_->navigations().empty()) << label;
      EXPECT_FALSE(stop_requested()) << label;
      continue;
    }
    // The file holds what write_connection_json makes of the normalised value, with nullopt
    // standing for the built-in server.
    EXPECT_EQ(file_text(), write_connection_json({c.stored})) << label;
    if (!c.stored) {
      EXPECT_EQ(app_->navigations(), std::vector<std::string>{READY_SERVER}) << label;
      EXPECT_FALSE(stop_requested()) << label;
    } else {
      ASSERT_EQ(app_->navigations().size(), 1u) << label;
      EXPECT_EQ(app_->navigations()[0], shell::url::parse(*c.stored)->href()) << label;
      // The built-in server was stopped first: it no longer counts as ready.
      EXPECT_TRUE(stop_requested()) << label;
      EXPECT_EQ(app_->state<AppState>().process.lock()->url, std::nullopt) << label;
    }
  }
}

TEST_F(PageCommands, VerbindenRefusesWrongArgumentTypesBeforeAnything) {
  record_ready_server();
  // Type errors come from optional_string_arg and are reported before any file write, stop or
  // navigation. Args that are not an object at all are refused as well.
  for (const Json& server : {Json(5), Json(true), Json::object(), Json::array({"https://a.example"})}) {
    Json args = {{"server", server}};
    auto expected = shell::optional_string_arg(args, "verbinden", "server");
    ASSERT_FALSE(expected);
    EXPECT_EQ(outcome("verbinden", args), "rejected: " + expected.error()) << server.dump();
  }
  EXPECT_EQ(outcome("verbinden", Json::array({"https://a.example"})).substr(0, 10), "rejected: ");
  EXPECT_EQ(file_text(), std::nullopt);
  EXPECT_TRUE(app_->navigations().empty());
  EXPECT_FALSE(stop_requested());
}

TEST_F(PageCommands, VerbindenWhoseFileCannotBeWrittenChangesNothing) {
  record_ready_server();
  auto folder = *app_->standard_folder(shell::StandardFolder::AppConfig);
  std::filesystem::create_directories(folder.parent_path());
  // A file where the config folder belongs makes connection_file_path fail. verbinden reports that
  // error even for the built-in choice and leaves the ready server and the window untouched.
  std::ofstream(folder) << "a file where the settings folder belongs";
  auto expected = connection_file_path(*app_);
  ASSERT_FALSE(expected);
  EXPECT_EQ(outcome("verbinden", {{"server", "https://a.example"}}), "rejected: " + expected.error());
  EXPECT_EQ(outcome("verbinden", {{"server", nullptr}}), "rejected: " + expected.error());
  EXPECT_TRUE(app_->navigations().empty());
  EXPECT_FALSE(stop_requested());
  EXPECT_EQ(app_->state<AppState>().process.lock()->url, READY_SERVER);
}

TEST_F(PageCommands, VerbindenWithoutWindowHasWrittenAndStopped) {
  // The steps run in the order write, stop, navigate. Without a window only the last step fails,
  // so the written file and the stop request remain.
  app_->set_window_present(false);
  EXPECT_EQ(outcome("verbinden", {{"server", "https://a.example"}}), "rejected: Das Programmfenster fehlt.");
  EXPECT_EQ(file_text(), write_connection_json({"https://a.example"}));
  EXPECT_TRUE(stop_requested());
}

// The stored text comes back raw and untrimmed. With no file, or a folder that cannot be found,
// the server is null rather than an error.
TEST_F(PageCommands, VerbindungAnswersTheStoredRecord) {
  EXPECT_EQ(outcome("verbindung"), R"({"server":null})");
  ASSERT_TRUE(write_connection(*app_, {"  roh/ "}));
  EXPECT_EQ(outcome("verbindung"), R"({"server":"  roh/ "})");
  app_->set_folders_fail("kein Ordner");
  EXPECT_EQ(outcome("verbindung"), R"({"server":null})");
}

// Members always come out in the same order. A poisoned status lock makes the command answer the
// initial record instead of failing.
TEST_F(PageCommands, UpdateStandKeepsItsMemberOrder) {
  EXPECT_EQ(outcome("update_stand"), R"({"phase":"ruhe","version":"","prozent":null,"text":""})");
  update::set_update_status(*app_, "laden", "1.2.0", 0, "Lädt …");
  EXPECT_EQ(outcome("update_stand"), R"({"phase":"laden","version":"1.2.0","prozent":0,"text":"Lädt …"})");
  update::set_update_status(*app_, "installieren", "1.2.0", 100, "");
  EXPECT_EQ(outcome("update_stand"), R"({"phase":"installieren","version":"1.2.0","prozent":100,"text":""})");
  app_->state<update::Updates>().status.poison_for_testing();
  EXPECT_EQ(outcome("update_stand"), R"({"phase":"ruhe","version":"","prozent":null,"text":""})");
}

}  // namespace
}  // namespace korvella::desktop
