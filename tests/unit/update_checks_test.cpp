/*
 * Tests how the updater decides whether updates are offered and how results reach the user.
 * update_unavailable_reason is checked against the configured public key and the connection file,
 * check_for_update against a live local HTTPS service, and the startup, periodic and menu checks
 * against a scripted updater on a FakeApp. Helpers edit the context's updater section, write the
 * connection file where the app reads it, split the server log into lines and store the menu item
 * that announcements relabel. Each case is judged only by the log lines, relabels, navigations and
 * dialogs that the FakeApp records.
 */
#include "update/update_checks.hpp"

#include <gtest/gtest.h>

#include "config/app_context.hpp"
#include "config/settings.hpp"
#include "config/update_service.hpp"
#include "desktop/connection.hpp"
#include "support/scripted_updater.hpp"
#include "support/update_packages.hpp"

namespace korvella::update {
namespace {

using testing::FakeApp;
using testing::offer;
using testing::server_log;
using testing::update_app;
using testing::use_scripted_updater;
using testing::base64;

// Both reason texts end with the download site taken from the configuration.
const std::string SITE(config::DOWNLOAD_SITE);
const std::string NOT_SET_UP = "In dieser Fassung sind Updates nicht eingerichtet. Neue Versionen gibt es auf " + SITE + ".";
const std::string REMOTE =
    "Korvella ist mit einem Server verbunden: Die Oberfläche kommt von dort und ist immer aktuell. Das Programm "
    "selbst gibt es bei Bedarf neu auf " + SITE + ".";

// Builds the real context from an empty asset table and edits the updater section: with_section
// false drops the whole section, a pubkey replaces the key, and nullopt removes only the key.
shell::AppContext context_with_pubkey(std::optional<nlohmann::ordered_json> pubkey, bool with_section = true) {
  auto context = config::build_app_context(shell::AssetTable{});
  EXPECT_TRUE(context);
  auto& plugins = context->config.plugins;
  if (!with_section) {
    plugins.erase("updater");
  } else if (pubkey) {
    plugins["updater"]["pubkey"] = *pubkey;
  } else {
    plugins["updater"].erase("pubkey");
  }
  return std::move(*context);
}

// The last data character of padded Base64 with one of its unused bits set.
std::string with_unused_bit_set(std::string text) {
  // Assumes padded text whose last data character is in the alphabet; OR-ing 1 into its index sets
  // the lowest of the bits padding leaves unused, e.g. A (0) becomes B (1).
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto last = text.find_last_not_of('=');
  text[last] = alphabet[alphabet.find(text[last]) | 1];
  return text;
}

void write_connection_file(FakeApp& app, std::string_view text) {
  // The file is verbindung.json under config/<identifier>/ in the app's root, the folder is
  // created first.
  auto folder = app.root() / "config" / app.context().config.identifier;
  std::filesystem::create_directories(folder);
  testing::write_file(folder / "verbindung.json", text);
}

// The cases require a string that, once trimmed of white space at the ends, is strict padded
// Base64 in the standard alphabet, with no unused bits set, decoding to at least the 18 bytes
// shown and containing a colon.
TEST(UpdateUnavailableReason, PublicKeyRules) {
  const std::string key(config::update_service().pubkey);
  using Json = nlohmann::ordered_json;
  struct Case {
    std::string name;
    std::optional<Json> pubkey;
    bool with_section;
    bool offered;
  };
  // The URL-safe row replaces the character at index 27 with -, which the standard alphabet lacks.
  const std::vector<Case> cases = {
      {"the built-in key", Json(key), true, true},
      {"white space at the ends", Json("\n\t " + key + " \r\n"), true, true},
      {"no section", std::nullopt, false, false},
      {"no pubkey", std::nullopt, true, false},
      {"a number", Json(5), true, false},
      {"empty", Json(""), true, false},
      {"a space inside", Json(key.substr(0, 10) + " " + key.substr(10)), true, false},
      {"length no multiple of four", Json(key.substr(0, key.size() - 1)), true, false},
      {"unused bits set", Json(with_unused_bit_set(base64("untrusted comment: x"))), true, false},
      {"no colon", Json(base64("untrusted comment minisign public key\nRWQ=\n")), true, false},
      {"too short", Json(base64("untrusted")), true, false},
      {"standard alphabet with + and /", Json(base64("untrusted comment: ?>?>")), true, true},
      {"URL-safe alphabet", Json(base64("untrusted comment: ?>?>").replace(27, 1, "-")), true, false},
      {"exactly the 18 bytes", Json(base64("untrusted comment:")), true, true},
  };
  for (const auto& c : cases) {
    auto app = update_app(context_with_pubkey(c.pubkey, c.with_section));
    auto reason = update_unavailable_reason(*app);
    if (c.offered) {
      // The streamed *reason is evaluated only when the expectation fails, which is exactly when
      // reason holds a value.
      EXPECT_FALSE(reason) << c.name << ": " << *reason;
    } else {
      EXPECT_EQ(reason, NOT_SET_UP) << c.name;
    }
  }
}

// The same app sees each new file content: a non-empty server gives the remote reason, while an
// empty string or null counts as no server.
TEST(UpdateUnavailableReason, ConnectionFileIsReadAtEveryCall) {
  auto app = update_app();
  EXPECT_FALSE(update_unavailable_reason(*app));
  write_connection_file(*app, "{\n  \"server\": \"https://korvella.meine-firma.de\"\n}");
  EXPECT_EQ(update_unavailable_reason(*app), REMOTE);
  write_connection_file(*app, "{\n  \"server\": \"\"\n}");
  EXPECT_FALSE(update_unavailable_reason(*app));
  write_connection_file(*app, "{\n  \"server\": null\n}");
  EXPECT_FALSE(update_unavailable_reason(*app));

  // The key comes first.
  auto no_key = update_app(context_with_pubkey(std::nullopt));
  // With no key, the not-set-up reason wins even though a remote server is configured.
  write_connection_file(*no_key, "{\n  \"server\": \"https://korvella.meine-firma.de\"\n}");
  EXPECT_EQ(update_unavailable_reason(*no_key), NOT_SET_UP);
}

// The real updater takes the extra certificate authority that the
// configuration hands the shell, and trusts only the system's without it.
TEST(CheckForUpdate, TrustsTheAuthorityOfTheConfiguration) {
  using testing::TempDir;
  using testing::UpdateService;
  using testing::test_ca_folder;
  using Json = nlohmann::ordered_json;
  TempDir root;
  // One service answers both rounds from an empty root.
  UpdateService service(root.path(), test_ca_folder());
  for (bool with_authority : {true, false}) {
    auto context = context_with_pubkey(Json(std::string(config::update_service().pubkey)));
    context.config.plugins["updater"]["endpoints"] = Json::array(
        {service.base() + "/api/updates/{{target}}-{{arch}}/{{current_version}}?paket={{bundle_type}}"});
    // Points the updater at the ca.crt that make_test_ca.sh produced along with the service's
    // certificate; the other round gets no extra authority.
    if (with_authority) context.updater_extra_ca_file = (test_ca_folder() / "ca.crt").string();
    auto app = update_app(std::move(context));
    auto outcome = check_for_update(*app);
    if (with_authority) {
      // outcome.error() in the message is read only when outcome holds an error.
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_FALSE(*outcome);  // the service answers 204
    } else {
      ASSERT_FALSE(outcome);
      // Without the authority the request fails with an error text that starts with the SSL
      // failure prefix.
      EXPECT_TRUE(outcome.error().starts_with("Anfrage fehlgeschlagen: SSL")) << outcome.error();
    }
  }
}

// Splits the server log at newlines; text after the last newline is dropped, so only finished
// lines count.
std::vector<std::string> program_lines(shell::App& app) {
  std::vector<std::string> lines;
  std::string text = server_log(app);
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Stores the handle with id update; announce_update can only relabel when it is stored.
void store_menu_item(FakeApp& app) { *app.state<Updates>().menu_item.lock() = shell::MenuItemHandle{"update"}; }

// Slot is the state of pending before the check: Checking parks the result, even a failure, and
// Idle or a poisoned lock announce it at once.
TEST(StartupUpdateCheck, ParksWhileCheckingElseAnnounces) {
  enum class Slot { Checking, Idle, Poisoned };
  struct Case {
    std::string name;
    Slot slot;
    shell::Result<std::optional<AvailableUpdate>> outcome;
    bool parked;                      // the slot holds Parked afterwards
    std::optional<std::string> parked_version;
    std::vector<std::string> log;
    bool relabelled;
  };
  // parked_version is the version of the parked update, nullopt when the check found nothing or
  // failed; every announcement relabels the item once.
  const std::vector<Case> cases = {
      {"update while checking", Slot::Checking, offer(), true, "1.0.2", {}, false},
      {"nothing while checking", Slot::Checking, std::nullopt, true, std::nullopt, {}, false},
      {"failure while checking", Slot::Checking, std::unexpected(std::string("kaputt")), true, std::nullopt,
       {"[Programm] Suche nach Updates: kaputt"}, false},
      {"update after the ready line", Slot::Idle, offer(), false, std::nullopt,
       {"[Programm] Update 1.0.2 verfügbar"}, true},
      {"nothing after the ready line", Slot::Idle, std::nullopt, false, std::nullopt, {}, false},
      {"update, slot poisoned", Slot::Poisoned, offer(), false, std::nullopt,
       {"[Programm] Update 1.0.2 verfügbar"}, true},
  };
  for (const auto& c : cases) {
    auto app = update_app();
    auto script = use_scripted_updater(*app);
    script->check_result = c.outcome;
    store_menu_item(*app);
    auto& pending = app->state<Updates>().pending;
    if (c.slot == Slot::Checking) *pending.lock() = Checking{};
    if (c.slot == Slot::Poisoned) pending.poison_for_testing();

    startup_update_check(app);

    // The scripted updater records the timeout it was built with, which must be the startup
    // constant.
    EXPECT_EQ(script->build_timeout, UPDATE_CHECK_TIMEOUT_SECONDS) << c.name;
    auto slot = pending.lock();
    auto* parked = std::get_if<Parked>(&*slot);
    EXPECT_EQ(parked != nullptr, c.parked) << c.name;
    if (parked) {
      EXPECT_EQ(parked->update ? std::optional(parked->update->version) : std::nullopt, c.parked_version) << c.name;
    } else if (c.slot == Slot::Idle) {
      EXPECT_TRUE(std::holds_alternative<Idle>(*slot)) << c.name;
    }
    EXPECT_EQ(program_lines(*app), c.log) << c.name;
    auto relabels = app->relabels();
    EXPECT_EQ(relabels.size(), c.relabelled ? 1u : 0u) << c.name;
    if (c.relabelled && !relabels.empty()) {
      EXPECT_EQ(relabels[0].id, "update");
      EXPECT_EQ(relabels[0].text, "Update auf 1.0.2 installieren …");
    }
    // Startup checks never open a dialog, whatever the outcome.
    EXPECT_TRUE(app->dialogs().empty()) << c.name;
  }
}

// The first call finds no stored item and the second a poisoned menu item lock; both only log.
TEST(AnnounceUpdate, WithoutStoredItemOrWithPoisonedLockOnlyLogs) {
  auto app = update_app();
  announce_update(*app, offer("1.0.3"));
  app->state<Updates>().menu_item.poison_for_testing();
  announce_update(*app, offer("1.0.4"));
  EXPECT_EQ(program_lines(*app),
            (std::vector<std::string>{"[Programm] Update 1.0.3 verfügbar", "[Programm] Update 1.0.4 verfügbar"}));
  EXPECT_TRUE(app->relabels().empty());
}

// Runs the periodic loop for one round.
void one_periodic_round(const std::shared_ptr<FakeApp>& app) {
  // The predicate returns true on its first call and false after.
  int rounds = 0;
  periodic_update_check_for_testing(app, [&rounds] { return rounds++ == 0; });
}

TEST(PeriodicUpdateCheck, AnnouncesLogsOrSkipsWithoutDialogs) {
  {
    auto app = update_app();
    auto script = use_scripted_updater(*app);
    script->check_result = offer("1.0.5");
    store_menu_item(*app);
    one_periodic_round(app);
    EXPECT_EQ(program_lines(*app), std::vector<std::string>{"[Programm] Update 1.0.5 verfügbar"});
    ASSERT_EQ(app->relabels().size(), 1u);
    EXPECT_EQ(app->relabels()[0].text, "Update auf 1.0.5 installieren …");
    EXPECT_TRUE(app->dialogs().empty());
  }
  {
    auto app = update_app();
    auto script = use_scripted_updater(*app);
    script->check_result = std::unexpected(std::string("Zeitüberschreitung: x"));
    one_periodic_round(app);
    EXPECT_EQ(program_lines(*app), std::vector<std::string>{"[Programm] Suche nach Updates: Zeitüberschreitung: x"});
    EXPECT_TRUE(app->dialogs().empty());
  }
  {  // a remote server: no request
    auto app = update_app();
    auto script = use_scripted_updater(*app);
    write_connection_file(*app, "{\n  \"server\": \"https://korvella.meine-firma.de\"\n}");
    one_periodic_round(app);
    EXPECT_EQ(script->builds, 0);
  }
  {  // an install is running: no request
    auto app = update_app();
    auto script = use_scripted_updater(*app);
    *app->state<Updates>().busy.lock() = true;
    one_periodic_round(app);
    EXPECT_EQ(script->builds, 0);
    EXPECT_TRUE(app->dialogs().empty());
  }
}

// Every menu check answers in exactly one dialog parented to main; an offer leads to the
// confirmation text, and since the dialog is declined no navigation follows.
TEST(CheckUpdatesFromMenu, AnswersInDialogs) {
  struct Case {
    std::string name;
    shell::Result<std::optional<AvailableUpdate>> outcome;
    std::string title;
    std::string message;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"up to date", std::nullopt, "Korvella ist aktuell", "Version 1.0.1 ist die neueste Version.", {}},
      {"failure", std::unexpected(std::string("Anfrage fehlgeschlagen: x")), "Suche nach Updates",
       "Die Suche ist fehlgeschlagen (Anfrage fehlgeschlagen: x). Bitte später noch einmal versuchen.",
       {"[Programm] Suche nach Updates: Anfrage fehlgeschlagen: x"}},
      {"an offer goes to the confirmation", offer(), "Korvella 1.0.2 ist da",
       "Installiert ist Version 1.0.1.\n\nFehler behoben\n\nVor dem Update sichert Korvella automatisch alle Daten "
       "(Hilfsprogramme › Datensicherung). Danach startet das Programm neu.",
       {}},
  };
  for (const auto& c : cases) {
    auto app = update_app();
    auto script = use_scripted_updater(*app);
    script->check_result = c.outcome;
    check_updates_from_menu(app, desktop::built_in_server(app));
    auto dialogs = app->dialogs();
    ASSERT_EQ(dialogs.size(), 1u) << c.name;
    EXPECT_EQ(dialogs[0].title, c.title) << c.name;
    EXPECT_EQ(dialogs[0].message, c.message) << c.name;
    EXPECT_EQ(dialogs[0].parent, "main") << c.name;
    EXPECT_EQ(program_lines(*app), c.log) << c.name;
    EXPECT_TRUE(app->navigations().empty()) << c.name;  // declined, no return address
  }
}

// A remote server gives one info dialog titled Updates with only an OK button, without any
// request; while busy is set, a second call adds neither a dialog nor a request.
TEST(CheckUpdatesFromMenu, ReasonShownWithoutRequestAndBusyDoesNothing) {
  auto app = update_app();
  auto script = use_scripted_updater(*app);
  write_connection_file(*app, "{\n  \"server\": \"https://korvella.meine-firma.de\"\n}");
  check_updates_from_menu(app, desktop::built_in_server(app));
  ASSERT_EQ(app->dialogs().size(), 1u);
  EXPECT_EQ(app->dialogs()[0].title, "Updates");
  EXPECT_EQ(app->dialogs()[0].message, REMOTE);
  EXPECT_EQ(app->dialogs()[0].kind, shell::DialogKind::Info);
  EXPECT_EQ(app->dialogs()[0].ok_label, "OK");
  EXPECT_FALSE(app->dialogs()[0].cancel_label);
  EXPECT_EQ(script->builds, 0);

  *app->state<Updates>().busy.lock() = true;
  check_updates_from_menu(app, desktop::built_in_server(app));
  EXPECT_EQ(app->dialogs().size(), 1u);
  EXPECT_EQ(script->builds, 0);
}

// The parent is main while the window exists, and empty after set_window_present(false).
TEST(ShowInfoDialog, ParentOnlyWhenTheMainWindowExists) {
  auto app = update_app();
  show_info_dialog(*app, "T", "M");
  app->set_window_present(false);
  show_info_dialog(*app, "T", "M");
  auto dialogs = app->dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].parent, "main");
  EXPECT_FALSE(dialogs[1].parent);
}

}  // namespace
}  // namespace korvella::update
