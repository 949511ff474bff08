/*
 * Checks the permission table that the config builds: each group's permission count, key naming
 * and default set, and that the granted commands are exactly those reached through core's default
 * set. It also checks how check_call turns a command key and a CallOrigin into Dispatch,
 * OwnCommand or Refuse. The last test builds a table by hand to pin down window and webview
 * patterns, local versus remote contexts, refusals and listed own commands.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <algorithm>

#include "config/permissions.hpp"
#include "shell/permission_table.hpp"

namespace {

using shell::AllowedCommand;
using shell::CallOrigin;
using shell::Verdict;

// Searches table.groups in order by name. A missing group throws std::runtime_error carrying the
// group's name, so a lookup never yields a dangling reference and the test fails with a readable
// message.
const shell::PermissionManifest& manifest(const shell::PermissionTable& table, const std::string& group) {
  for (const auto& [name, m] : table.groups)
    if (name == group) return m;
  throw std::runtime_error("no group " + group);
}

TEST(PermissionTable, GroupsAndTheirVocabulary) {
  auto table = korvella::config::build_permission_table();
  struct Expected {
    std::string group;
    std::size_t permissions;
    std::size_t defaults;
  };
  // One row per group, in the table's own order, because the loop below compares by index. Each
  // row gives the number of permissions and the number of names in the group's default set.
  const std::vector<Expected> expected = {
      {"core", 0, 9},     {"app", 32, 8},      {"event", 8, 4},   {"image", 10, 5},
      {"menu", 44, 22},   {"path", 16, 8},     {"resources", 2, 1}, {"tray", 24, 12},
      {"webview", 36, 4}, {"window", 158, 28}, {"dialog", 10, 3}, {"updater", 8, 4},
  };
  ASSERT_EQ(table.groups.size(), expected.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [name, m] = table.groups[i];
    EXPECT_EQ(name, expected[i].group);
    EXPECT_EQ(m.permissions.size(), expected[i].permissions) << name;
    EXPECT_EQ(m.default_set.members.size(), expected[i].defaults) << name;
    EXPECT_EQ(m.default_set.name, "default");
    EXPECT_EQ(m.default_set.description, "");
    EXPECT_TRUE(m.sets.empty());
    total += m.permissions.size();
    // Every permission carries exactly one command, either allowed or denied. Its key is "allow-"
    // or "deny-" followed by the command with underscores turned into hyphens, so an allowed
    // "set_title" must be keyed "allow-set-title".
    for (const auto& [key, permission] : m.permissions) {
      EXPECT_EQ(key, permission.name);
      EXPECT_EQ(permission.description, std::nullopt);
      EXPECT_EQ(permission.allow.size() + permission.deny.size(), 1u) << key;
      const auto& command = permission.allow.empty() ? permission.deny[0] : permission.allow[0];
      std::string part = command;
      std::replace(part.begin(), part.end(), '_', '-');
      std::string prefix = permission.allow.empty() ? "deny-" : "allow-";
      // In the dialog group, the "message" command is also keyed as "…-ask" and "…-confirm", which
      // the plain naming rule would reject.
      bool alias = name == "dialog" && command == "message" &&
                   (key == prefix + "ask" || key == prefix + "confirm");
      EXPECT_TRUE(key == prefix + part || alias) << key;
    }
  }
  // The sum of the permissions column above: 0+32+8+10+44+16+2+24+36+158+10+8 = 348.
  EXPECT_EQ(total, 348u);
  // Core's default set names other groups' default sets as "group:default". Dialog and updater are
  // absent, so none of their commands comes in through this chain.
  EXPECT_EQ(manifest(table, "core").default_set.members,
            (std::vector<std::string>{"path:default", "event:default", "window:default", "webview:default",
                                      "app:default", "image:default", "resources:default", "menu:default",
                                      "tray:default"}));
}

// The grant must be exactly what core's default set names, followed through
// the groups' sets to their allowed commands.
TEST(PermissionTable, GrantIsCoreDefaultSetForWindowMainOnly) {
  auto table = korvella::config::build_permission_table();
  std::vector<std::string> from_sets;
  // Expands each "group:default" member to that group's default permission names, then to their
  // allowed commands, keyed "group|command". Denied commands add nothing.
  for (const auto& member : manifest(table, "core").default_set.members) {
    auto group = member.substr(0, member.find(':'));
    const auto& m = manifest(table, group);
    for (const auto& permission_name : m.default_set.members) {
      for (const auto& [key, permission] : m.permissions)
        if (key == permission_name)
          for (const auto& command : permission.allow) from_sets.push_back(group + "|" + command);
    }
  }
  std::vector<std::string> granted;
  // The result is compared as an ordered vector, so the grants must appear in the order that
  // core's set and each group's set name them, not just as the same collection.
  for (const auto& [key, entries] : table.granted_commands) {
    granted.push_back(key);
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0].context, AllowedCommand::Context::Local);
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(entries[0].webviews.empty());
    EXPECT_EQ(entries[0].scope, std::nullopt);
  }
  // 92 grants against 348 permissions, because only the allow entries of the nine groups' default
  // sets are reached.
  EXPECT_EQ(granted.size(), 92u);
  EXPECT_EQ(granted, from_sets);
  EXPECT_TRUE(table.refused_commands.empty());
  EXPECT_FALSE(table.own_commands_listed);
}

// The two origins differ only in locality and URL. Both use the label "main" for window and
// webview, so locality alone decides between them.
CallOrigin local_main() { return {true, "korvella://localhost/index.html", "main", "main"}; }
CallOrigin remote_main() { return {false, "http://127.0.0.1:51810/", "main", "main"}; }

TEST(PermissionRule, ProgramTable) {
  auto table = korvella::config::build_permission_table();
  struct Case {
    std::string key;
    CallOrigin origin;
    Verdict verdict;
  };
  // The same local origin, but with labels "mainx". The grant "main" must match the whole label,
  // not just a prefix.
  CallOrigin local_other = local_main();
  local_other.window_label = "mainx";
  local_other.webview_label = "mainx";
  // Keys without "|" are the program's own commands: they pass locally without a grant while
  // own_commands_listed is false, and are refused from a remote origin. Keys with "|" dispatch
  // only when granted for a local "main" origin, so ungranted ones such as set_title and unknown
  // ones are refused.
  const std::vector<Case> cases = {
      {"starten", local_main(), Verdict::OwnCommand},
      {"update_stand", local_main(), Verdict::OwnCommand},
      {"Starten", local_main(), Verdict::OwnCommand},  // the handler refuses it, not the table
      {"starten", remote_main(), Verdict::Refuse},
      {"update_stand", remote_main(), Verdict::Refuse},
      {"window|title", local_main(), Verdict::Dispatch},
      {"window|inner_size", local_main(), Verdict::Dispatch},
      {"app|version", local_main(), Verdict::Dispatch},
      {"path|join", local_main(), Verdict::Dispatch},
      {"window|set_title", local_main(), Verdict::Refuse},
      {"window|close", local_main(), Verdict::Refuse},
      {"window|minimize", local_main(), Verdict::Refuse},
      {"window|start_dragging", local_main(), Verdict::Refuse},
      {"app|exit", local_main(), Verdict::Refuse},
      {"webview|create", local_main(), Verdict::Refuse},
      {"dialog|message", local_main(), Verdict::Refuse},
      {"updater|check", local_main(), Verdict::Refuse},
      {"window|nonexistent", local_main(), Verdict::Refuse},
      {"window|title", remote_main(), Verdict::Refuse},
      {"app|version", remote_main(), Verdict::Refuse},
      {"window|title", local_other, Verdict::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(check_call(table, c.key, c.origin), c.verdict) << c.key;
}

TEST(PermissionRule, WildcardsContextsAndRefusals) {
  shell::PermissionTable table;
  // Builds a Local grant from window and webview patterns. The second field, left empty here,
  // holds the URL pattern that the Remote grant below sets.
  auto local = [](std::vector<std::string> windows, std::vector<std::string> webviews = {}) {
    return AllowedCommand{AllowedCommand::Context::Local, {}, std::move(windows), std::move(webviews), {}};
  };
  // Patterns behave as globs matched against the whole label: "*" takes any run including none
  // ("ma*" matches "ma" but not "xmain"), "?" takes exactly one character ("win-?" rejects
  // "win-12"), and "[ab]" takes one character of the set. The "g|webview" grant lists no windows
  // and matches on the webview label.
  table.granted_commands = {
      {"g|star", {local({"ma*"})}},
      {"g|one", {local({"win-?"})}},
      {"g|class", {local({"[ab]x"})}},
      {"g|webview", {local({}, {"view*"})}},
      {"g|remote", {AllowedCommand{AllowedCommand::Context::Remote, "https://*.example/*", {"*"}, {}, {}}}},
      {"g|blocked", {local({"*"})}},
      {"mine", {local({"main"})}},
  };
  // The refusal's window pattern matches no caller, yet "g|blocked" is refused for every origin. A
  // key listed in refused_commands loses its grant whatever the pattern.
  table.refused_commands = {{"g|blocked", {local({"nothing-matches"})}}};
  auto from = [](bool is_local, std::string window, std::string webview = "w", std::string url = "x") {
    return CallOrigin{is_local, std::move(url), std::move(window), std::move(webview)};
  };
  struct Case {
    std::string key;
    CallOrigin origin;
    Verdict verdict;
  };
  // A Remote grant matches only non-local origins whose URL fits its pattern. The same URL from a
  // local origin is refused, and a Local grant refuses a remote origin.
  const std::vector<Case> cases = {
      {"g|star", from(true, "main"), Verdict::Dispatch},
      {"g|star", from(true, "ma"), Verdict::Dispatch},
      {"g|star", from(true, "xmain"), Verdict::Refuse},
      {"g|one", from(true, "win-1"), Verdict::Dispatch},
      {"g|one", from(true, "win-12"), Verdict::Refuse},
      {"g|class", from(true, "bx"), Verdict::Dispatch},
      {"g|class", from(true, "cx"), Verdict::Refuse},
      {"g|webview", from(true, "any", "view-2"), Verdict::Dispatch},
      {"g|webview", from(true, "any", "other"), Verdict::Refuse},
      {"g|remote", from(false, "w", "w", "https://shop.example/a"), Verdict::Dispatch},
      {"g|remote", from(false, "w", "w", "https://shop.other/a"), Verdict::Refuse},
      {"g|remote", from(true, "w", "w", "https://shop.example/a"), Verdict::Refuse},
      {"g|star", from(false, "main"), Verdict::Refuse},
      // A refusal applies whatever the window.
      {"g|blocked", from(true, "main"), Verdict::Refuse},
      {"g|blocked", from(false, "main"), Verdict::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(check_call(table, c.key, c.origin), c.verdict) << c.key;

  // Once the application's own commands are listed, they need a grant too.
  table.own_commands_listed = true;
  // With own_commands_listed set, an own command must itself be granted. "mine" passes only from
  // window "main", and an own command with no entry is refused.
  EXPECT_EQ(check_call(table, "mine", from(true, "main")), Verdict::OwnCommand);
  EXPECT_EQ(check_call(table, "mine", from(true, "other")), Verdict::Refuse);
  EXPECT_EQ(check_call(table, "unlisted", from(true, "main")), Verdict::Refuse);
}

}  // namespace
