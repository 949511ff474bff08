/*
 * Tests answer_page_call, which turns a JSON message from a page into a reply. The message is
 * parsed and checked against the key and the page's origin. It is then routed either to the app's
 * own command handler or, for names of the form 'group|command', to a platform handler reached
 * only through a grant in the permission table. Probe stands in for both handlers and records
 * every call and answer, so each test sees what ran and how many answers came back. reply_envelope
 * wraps a value or error into the JSON the page receives.
 */
#include "shell/page_call.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/permission_table.hpp"

namespace shell {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// The key the CallContext expects; messages carrying a different key, an empty one or its
// 63-character prefix are refused.
constexpr std::string_view KEY = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// One granted platform command, for local pages of window "main".
PermissionTable small_table() {
  PermissionTable table;
  AllowedCommand local_main{AllowedCommand::Context::Local, {}, {"main"}, {}, std::nullopt};
  // The table key joins group and command with '|', the same spelling the page uses in its cmd
  // field.
  table.granted_commands.emplace_back("window|title", std::vector<AllowedCommand>{local_main});
  return table;
}

// Both origins sit in window 'main' and differ only in the local flag and address, so a refusal
// from remote_origin comes from where the page was loaded.
CallOrigin local_origin() { return {true, "korvella://localhost/index.html", "main", "main"}; }
CallOrigin remote_origin() { return {false, "http://127.0.0.1:51810/", "main", "main"}; }

// Builds a call message as a page sends it; args defaults to an empty object.
std::string message(std::string_view key, std::string_view cmd, Json args = Json::object()) {
  return Json{{"key", key}, {"cmd", cmd}, {"args", args}}.dump();
}

// Records every answer and every handler call of one page call.
struct Probe {
  std::vector<CommandReply> answers;
  std::vector<std::string> own_calls;
  std::vector<std::string> platform_calls;
  // The reply the own handler gives; nullopt makes the call end as 'not found'.
  std::optional<CommandReply> own_reply = Ordered("ja");
  Answer kept;  // a platform answer kept for later

  // Runs one page call with recording handlers. The own handler throws for 'wirft'. The platform
  // handler either answers at once or, with platform_keeps, stores the Answer so the test can call
  // or drop it later.
  void call(const CallContext& context, const std::string& text, bool platform_keeps = false) {
    OwnCommands own = [this](std::string_view name, const Json& args) {
      own_calls.push_back(std::string(name) + " " + args.dump());
      if (name == "wirft") throw std::runtime_error("kaputt");
      return own_reply;
    };
    PlatformCommands platform = [this, platform_keeps](std::string_view group, std::string_view cmd, const Json&,
                                                        Answer answer) {
      platform_calls.push_back(std::string(group) + "/" + std::string(cmd));
      if (platform_keeps) kept = std::move(answer);
      else answer(Ordered("Korvella"));
    };
    answer_page_call(context, text, own, platform, [this](CommandReply reply) { answers.push_back(std::move(reply)); });
  }
};

// Maps a reply to its error value, or to a marker when it resolved, so one EXPECT_EQ checks both
// outcome and error text.
Ordered rejected(const CommandReply& reply) { return reply ? Ordered("<resolved>") : reply.error(); }

TEST(PageCall, MalformedCallsAreRejectedWithWhatIsWrong) {
  // Each error names the first check that fails, in this order: JSON, object, string key,
  // non-empty command name, then args being an object. A numeric key counts as no key.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"nicht json", "invalid page call: not JSON"},
      {"[1,2]", "invalid page call: not an object"},
      {R"({"cmd":"starten"})", "invalid page call: no key"},
      {R"({"key":5,"cmd":"starten"})", "invalid page call: no key"},
      {R"({"key":"k"})", "invalid page call: no command name"},
      {R"({"key":"k","cmd":""})", "invalid page call: no command name"},
      {R"({"key":"k","cmd":"starten","args":[1]})", "invalid args for command `starten`: expected an object"},
  };
  for (const auto& c : cases) {
    auto call = parse_page_call(c.text);
    ASSERT_FALSE(call) << c.text;
    EXPECT_EQ(call.error(), c.error) << c.text;
  }
}

TEST(PageCall, MissingOrNullArgsBecomeAnEmptyObject) {
  // Absent and null args are treated alike, so the handler receives an object either way.
  for (const char* text : {R"({"key":"k","cmd":"a"})", R"({"key":"k","cmd":"a","args":null})"}) {
    auto call = parse_page_call(text);
    ASSERT_TRUE(call) << text;
    EXPECT_EQ(call->args, Json::object());
  }
}

TEST(PageCall, OnlyTheLocalSchemesOwnHostIsLocal) {
  // Only the local scheme with host exactly 'localhost', no port and no user info counts. A
  // fragment or a missing path does not matter, and the same host over http is not local.
  const struct {
    const char* address;
    bool local;
  } cases[] = {
      {"korvella://localhost/index.html", true},
      {"korvella://localhost/index.html#fehler=x", true},
      {"korvella://localhost", true},
      {"korvella://localhost:8080/index.html", false},
      {"korvella://user@localhost/index.html", false},
      {"korvella://anderer/index.html", false},
      {"http://localhost/index.html", false},
      {"http://127.0.0.1:51810/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_local_address(c.address), c.local) << c.address;
}

TEST(PageCall, WithoutTheKeyOrFromAForeignPageNothingRuns) {
  const auto table = small_table();
  const struct {
    std::string key;
    CallOrigin origin;
  } cases[] = {
      {std::string(64, '0'), local_origin()},
      {"", local_origin()},
      {std::string(KEY.substr(0, 63)), local_origin()},
      {std::string(KEY), remote_origin()},
  };
  for (const auto& c : cases) {
    for (const char* cmd : {"starten", "window|title"}) {
      Probe probe;
      probe.call({table, KEY, c.origin}, message(c.key, cmd));
      ASSERT_EQ(probe.answers.size(), 1u);
      EXPECT_EQ(rejected(probe.answers[0]), Ordered(std::string("command ") + cmd + " not allowed"));
      EXPECT_TRUE(probe.own_calls.empty());
      EXPECT_TRUE(probe.platform_calls.empty());
    }
  }
}

TEST(PageCall, OwnCommandsFromTheLocalPageReachTheHandler) {
  const auto table = small_table();
  Probe probe;
  // The name and args reach the own handler unchanged, null members included.
  probe.call({table, KEY, local_origin()}, message(KEY, "verbinden", {{"server", nullptr}}));
  EXPECT_EQ(probe.own_calls, std::vector<std::string>{R"(verbinden {"server":null})"});
  ASSERT_EQ(probe.answers.size(), 1u);
  EXPECT_EQ(probe.answers[0], CommandReply(Ordered("ja")));
}

TEST(PageCall, OwnCommandsWithoutHandlerOrThatThrowAreRejected) {
  const auto table = small_table();
  Probe none;
  // A nullopt from the own handler becomes 'not found'; a thrown exception is caught and its
  // message follows 'failed:'.
  none.own_reply = std::nullopt;
  none.call({table, KEY, local_origin()}, message(KEY, "Starten"));
  ASSERT_EQ(none.answers.size(), 1u);
  EXPECT_EQ(rejected(none.answers[0]), Ordered("command Starten not found"));

  Probe throws;
  throws.call({table, KEY, local_origin()}, message(KEY, "wirft"));
  ASSERT_EQ(throws.answers.size(), 1u);
  EXPECT_EQ(rejected(throws.answers[0]), Ordered("command wirft failed: kaputt"));
}

TEST(PageCall, PlatformCommandsGoToTheirGroupOnlyWhenGranted) {
  const auto table = small_table();
  Probe granted;
  granted.call({table, KEY, local_origin()}, message(KEY, "window|title"));
  // The name is split at '|', and the handler receives group and command separately.
  EXPECT_EQ(granted.platform_calls, std::vector<std::string>{"window/title"});
  ASSERT_EQ(granted.answers.size(), 1u);
  EXPECT_EQ(granted.answers[0], CommandReply(Ordered("Korvella")));

  for (const char* refused : {"window|set_title", "dialog|message", "updater|check"}) {
    Probe probe;
    probe.call({table, KEY, local_origin()}, message(KEY, refused));
    EXPECT_TRUE(probe.platform_calls.empty()) << refused;
    ASSERT_EQ(probe.answers.size(), 1u);
    EXPECT_EQ(rejected(probe.answers[0]), Ordered(std::string("command ") + refused + " not allowed"));
  }

  // The grant names window 'main', so the same command from another window never reaches the
  // platform handler.
  CallOrigin other_window = local_origin();
  other_window.window_label = other_window.webview_label = "zweites";
  Probe elsewhere;
  elsewhere.call({table, KEY, other_window}, message(KEY, "window|title"));
  EXPECT_TRUE(elsewhere.platform_calls.empty());
}

// An Answer kept by the platform handler may be called later, and only its first call produces a
// reply.
TEST(PageCall, ALaterAnswerCountsOnceAndADroppedOneStillAnswers) {
  const auto table = small_table();
  Probe later;
  later.call({table, KEY, local_origin()}, message(KEY, "window|title"), true);
  EXPECT_TRUE(later.answers.empty());
  later.kept(Ordered(1));
  later.kept(Ordered(2));
  ASSERT_EQ(later.answers.size(), 1u);
  EXPECT_EQ(later.answers[0], CommandReply(Ordered(1)));

  Probe dropped;
  dropped.call({table, KEY, local_origin()}, message(KEY, "window|title"), true);
  // Assigning nullptr destroys the stored Answer uncalled, which still yields one reply: an error
  // naming the command.
  dropped.kept = nullptr;
  ASSERT_EQ(dropped.answers.size(), 1u);
  EXPECT_EQ(rejected(dropped.answers[0]), Ordered("command window|title ended without an answer"));
}

// A value goes under 'ok' and an error under 'err', with ordered_json keeping member order. An
// invalid UTF-8 byte in a string is replaced by U+FFFD rather than making the dump fail.
TEST(PageCall, TheEnvelopeCarriesValuesAndErrorsAsJson) {
  EXPECT_EQ(reply_envelope(CommandReply(Ordered{{"phase", "ruhe"}, {"prozent", nullptr}})),
            R"({"ok":{"phase":"ruhe","prozent":null}})");
  EXPECT_EQ(reply_envelope(CommandReply(std::unexpected(Ordered("Der Server läuft nicht.")))),
            R"({"err":"Der Server läuft nicht."})");
  EXPECT_EQ(reply_envelope(CommandReply(Ordered(std::string("a\xff")))), "{\"ok\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace shell
