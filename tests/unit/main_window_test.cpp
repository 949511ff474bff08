/*
 * Tests the main-window helpers on a fake app that records navigations. percent_encode escapes
 * every byte outside the unreserved set as uppercase hex. navigate_main_window refuses addresses
 * that do not parse as absolute, and reports a missing window with its own fixed text.
 * show_status_page appends a fragment to the start page address.
 */
#include "desktop/main_window.hpp"

#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace korvella::desktop {
namespace {

using testing::FakeApp;

TEST(PercentEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
  struct Case {
    std::string in, out;
  };
  // Encoding works on bytes, so a two-byte UTF-8 letter becomes two escapes. '%' itself is
  // escaped, so decoding gives back the input.
  for (const auto& c : std::vector<Case>{{"", ""},
                                         {"-._~", "-._~"},
                                         {"Az09", "Az09"},
                                         {" ", "%20"},
                                         {"+", "%2B"},
                                         {"\n", "%0A"},
                                         {"%", "%25"},
                                         {"ä", "%C3%A4"},
                                         {"#&=", "%23%26%3D"}}) {
    EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
  }
}

TEST(NavigateMainWindow, RejectsNonAbsoluteAddressesAndStays) {
  auto app = FakeApp::create();
  // Each bad address is refused with a parse error that is not the missing-window text, and no
  // navigation is recorded.
  for (std::string bad : {"", "localhost/seite", "/nur/pfad"}) {
    auto result = navigate_main_window(*app, bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_FALSE(result.error().empty());
    EXPECT_NE(result.error(), WINDOW_MISSING_TEXT);
  }
  EXPECT_TRUE(app->navigations().empty());
}

TEST(NavigateMainWindow, PassesTheParsedAddressOn) {
  auto app = FakeApp::create();
  ASSERT_TRUE(navigate_main_window(*app, "http://127.0.0.1:51810/start"));
  EXPECT_EQ(app->navigations(), std::vector<std::string>{"http://127.0.0.1:51810/start"});
}

TEST(NavigateMainWindow, WithoutWindowFailsAndStatusPageDoesNothing) {
  auto app = FakeApp::create();
  app->set_window_present(false);
  auto result = navigate_main_window(*app, "https://example.org/");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), WINDOW_MISSING_TEXT);
  // show_status_page returns nothing; without a window it only records no navigation.
  show_status_page(*app, "verbindung");
  EXPECT_TRUE(app->navigations().empty());
  EXPECT_FALSE(main_window(*app));
}

TEST(ShowStatusPage, AppendsTheFragmentUnchanged) {
  auto app = FakeApp::create();
  // The caller encodes the value; show_status_page does not escape again, so '%20' and '%0A'
  // arrive exactly as passed.
  show_status_page(*app, "fehler=" + percent_encode("Zeile 1\n\nZeile 2"));
  ASSERT_EQ(app->navigations().size(), 1u);
  EXPECT_EQ(app->navigations()[0], std::string(START_PAGE_URL) + "#fehler=Zeile%201%0A%0AZeile%202");
}

}  // namespace
}  // namespace korvella::desktop
