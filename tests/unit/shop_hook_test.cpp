/*
 * Checks the shop-link hook, which decides whether a window may follow an address or must hand it
 * to the system browser instead. The tests cover three things: the token character test, the fixed
 * script and prefix, and a decision table run against a FakeApp. The table's committed page, and a
 * load that was only asked for, come from the FakeApp. A StubOpen in PATH records each browser
 * hand-off, so every refusal can be matched with exactly one record line.
 */
#include "desktop/shop_hook.hpp"

#include <gtest/gtest.h>

#include "support/fake_app.hpp"
#include "support/stub_open.hpp"

namespace korvella::desktop {
namespace {

using testing::FakeApp;
using testing::StubOpen;

TEST(ShopHook, TokenAlphabet) {
  // An empty token has no bad character, and letters, digits, '-' and '_' are the whole allowed
  // set.
  EXPECT_FALSE(has_non_token_char(""));
  EXPECT_FALSE(has_non_token_char("AZaz09-_"));
  // The last entry is built with an explicit length so the embedded NUL byte is part of the view;
  // a plain literal would end before it.
  for (std::string_view text : std::initializer_list<std::string_view>{"a/b", "a%41", "a.b", "a b", "a~", "a+", "\xC3\xA4", "a\x7F", std::string_view("a\0", 2)})
    EXPECT_TRUE(has_non_token_char(text)) << text;
}

TEST(ShopHook, ScriptAndPrefix) {
  EXPECT_EQ(SHOP_INIT_SCRIPT, "window.__KORVELLA_DESKTOP__ = Object.freeze({ shopImBrowser: true });");
  // 19 is the length of "/grosshandel/start/", the path head that every case in the decision table
  // varies.
  EXPECT_EQ(SHOP_LINK_PREFIX.size(), 19u);
}

struct NavigationCase {
  const char* current;
  const char* target;
  bool refused;
  const char* requested = nullptr;  // a load the window was asked for and does not show yet
};

// Returns true when the hook refused the load. The page shown is set first; any pending load goes
// only through app.navigate, which leaves that page unchanged. A target that does not parse
// throws, so a typo in the table fails the test loudly instead of counting as allowed.
bool navigate(FakeApp& app, const NavigationCase& c) {
  app.set_current_url(c.current);
  if (c.requested) (void)app.navigate("main", *shell::url::parse(c.requested));
  auto target = shell::url::parse(c.target);
  if (!target) throw std::runtime_error(std::string("unparsable target ") + c.target);
  return !on_shop_navigation(app, "main", *target);
}

// A link is refused only when all of these hold: its path is the prefix plus one token of allowed
// characters, an optional query or fragment may follow, and its scheme, host and port match the
// page shown. Default ports and host case do not break a match, but path case does, and the
// korvella scheme never matches.
TEST(ShopHook, DecisionTable) {
  const char* server = "http://127.0.0.1:51810/artikel?x=1";
  const std::vector<NavigationCase> cases = {
      {server, "http://127.0.0.1:51810/grosshandel/start/Ab-9_z", true},
      {server, "http://127.0.0.1:51810/grosshandel/start/tok?menge=2#oben", true},
      {server, "http://127.0.0.1:51810/grosshandel/start/tok/", false},
      {server, "http://127.0.0.1:51810/grosshandel/start/tok/weiter", false},
      {server, "http://127.0.0.1:51810/grosshandel/start/", false},
      {server, "http://127.0.0.1:51810/grosshandel/start", false},
      {server, "http://127.0.0.1:51810/grosshandel/start/to%41k", false},
      {server, "http://127.0.0.1:51810/grosshandel/start/t\xC3\xA4k", false},  // percent-encoded by the parser
      {server, "http://127.0.0.1:51810/Grosshandel/start/tok", false},
      {server, "http://127.0.0.1:51810/artikel/grosshandel/start/tok", false},
      {server, "http://localhost:51810/grosshandel/start/tok", false},
      {server, "http://127.0.0.1:51811/grosshandel/start/tok", false},
      {server, "https://127.0.0.1:51810/grosshandel/start/tok", false},
      {"https://shop.example/a", "https://shop.example:443/grosshandel/start/tok", true},
      {"https://shop.example:443/a", "https://SHOP.example/grosshandel/start/tok", true},
      {"http://shop.example/a", "http://shop.example:80/grosshandel/start/tok", true},
      {"https://shop.example/a", "https://other.example/grosshandel/start/tok", false},
      {"korvella://localhost/index.html", "korvella://localhost/grosshandel/start/tok", false},
      {"korvella://localhost/index.html", "http://127.0.0.1:51810/grosshandel/start/tok", false},
      {"not a url", "http://127.0.0.1:51810/grosshandel/start/tok", false},
      // The page shown decides, not the one being loaded.
      {"korvella://localhost/index.html", "http://127.0.0.1:51810/grosshandel/start/tok", false,
       "http://127.0.0.1:51810/grosshandel/start/tok"},
      {server, "https://shop.example/grosshandel/start/tok", false, "https://shop.example/a"},
  };
  auto app = FakeApp::create();
  StubOpen stub(app->root());
  std::vector<std::string> expected_opened;
  for (const auto& c : cases) {
    // Each refused case must add one record line, "1|" plus the parsed href, because the stub
    // writes the argument count first. wait_for polls because the record line may be written after
    // the hook returns.
    EXPECT_EQ(navigate(*app, c), c.refused) << c.current << " -> " << c.target;
    if (c.refused) {
      expected_opened.push_back("1|" + shell::url::parse(c.target)->href());
      EXPECT_EQ(stub.wait_for(expected_opened.size()).size(), expected_opened.size()) << c.target;
    }
  }
  // Comparing the whole record also proves that no allowed case opened anything.
  EXPECT_EQ(stub.opened(), expected_opened);
  // Query and fragment travel with the address.
  EXPECT_EQ(stub.opened()[1], "1|http://127.0.0.1:51810/grosshandel/start/tok?menge=2#oben");
  // The window was not moved by the hook.
  std::vector<std::string> requested;
  // Only the table's own requested loads may appear, so any navigation by the hook would make the
  // lists differ.
  for (const auto& c : cases)
    if (c.requested) requested.push_back(shell::url::parse(c.requested)->href());
  EXPECT_EQ(app->navigations(), requested);
}

// When current_url fails, the hook allows the load and opens nothing.
TEST(ShopHook, CurrentAddressUnavailableAllows) {
  auto app = FakeApp::create();
  StubOpen stub(app->root());
  app->set_window_present(false);  // the current address cannot be asked for
  auto target = shell::url::parse("http://127.0.0.1:51810/grosshandel/start/tok");
  EXPECT_TRUE(on_shop_navigation(*app, "main", *target));
  EXPECT_TRUE(stub.opened().empty());
}

// With present set to false, PATH holds only the empty stub folder, so the open command cannot be
// found anywhere. The hook still refuses and reports the system error on stderr.
TEST(ShopHook, BrowserThatCannotBeStartedIsReportedAndStillRefused) {
  auto app = FakeApp::create();
  StubOpen no_command(app->root(), false);
  app->set_current_url("http://127.0.0.1:51810/");
  auto target = shell::url::parse("http://127.0.0.1:51810/grosshandel/start/tok");
  ::testing::internal::CaptureStderr();
  bool allowed = on_shop_navigation(*app, "main", *target);
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(allowed);
  EXPECT_EQ(err, "Browser ließ sich nicht öffnen: No such file or directory\n");
}

}  // namespace
}  // namespace korvella::desktop
