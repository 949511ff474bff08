// The URL parser as the rest of the program uses it: failure texts, origins,
// getters, percent-decoding of request paths.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/url/url.hpp"

namespace {

using shell::url::Url;

Url must_parse(std::string_view input) {
  std::string error;
  auto url = shell::url::parse(input, error);
  EXPECT_TRUE(url.has_value()) << input << ": " << error;
  return url.value_or(Url(Url::Parts{}));
}

TEST(UrlParse, FailuresSayWhatIsWrong) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"index.html", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"   ", "relative URL without a base"},
      {"127.0.0.1:3000", "relative URL without a base"},
      {"http://", "empty host"},
      {"https://user@/", "empty host"},
      {"foo://:80/", "empty host"},
      {"http://a.de:65536/", "invalid port number"},
      {"http://a.de:99999999999999999999/", "invalid port number"},
      {"http://a.de:8o/", "invalid port number"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://0x100000000/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://xn--te\xC5\xA1la/", "invalid international domain name"},
      {"http://\xE2\x80\x8D.example/", "invalid international domain name"},
      {"http://a%25b/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"sc://a b/", "invalid host character"},
      {"sc://a^b/", "invalid host character"},
  };
  for (const auto& [input, text] : cases) {
    std::string error;
    auto url = shell::url::parse(input, error);
    EXPECT_FALSE(url.has_value()) << input << " parsed as " << url->href();
    EXPECT_EQ(error, text) << input;
  }
}

TEST(UrlParse, ExpectedWrapperCarriesTheText) {
  auto url = shell::url::parse("http://[::1/");
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), "invalid IPv6 address");
  EXPECT_EQ(shell::url::parse("https://a.de").value().href(), "https://a.de/");
}

TEST(UrlParse, GettersOfTheStartPageAddress) {
  Url url = must_parse("korvella://localhost/index.html#update");
  EXPECT_EQ(url.href(), "korvella://localhost/index.html#update");
  EXPECT_EQ(url.scheme(), "korvella");
  EXPECT_EQ(url.protocol(), "korvella:");
  EXPECT_TRUE(url.has_host());
  EXPECT_EQ(url.hostname(), "localhost");
  EXPECT_EQ(url.pathname(), "/index.html");
  EXPECT_EQ(url.search(), "");
  EXPECT_EQ(url.hash(), "#update");
  EXPECT_TRUE(url.opaque_origin());
  EXPECT_EQ(url.origin(), "null");
  EXPECT_FALSE(url.same_origin(url)) << "an opaque origin equals nothing";
}

TEST(UrlParse, GettersOfAFullAddress) {
  Url url = must_parse("  HTTPS://us%65r:p@ss@B\xC3\xBC" "cher.DE:8443/a/./b/../c d?x=1 2#f g\t");
  EXPECT_EQ(url.href(), "https://us%65r:p%40ss@xn--bcher-kva.de:8443/a/c%20d?x=1%202#f%20g");
  EXPECT_EQ(url.username(), "us%65r");
  EXPECT_EQ(url.password(), "p%40ss");
  EXPECT_EQ(url.host(), "xn--bcher-kva.de:8443");
  EXPECT_EQ(url.hostname(), "xn--bcher-kva.de");
  EXPECT_EQ(url.port(), "8443");
  EXPECT_EQ(url.pathname(), "/a/c%20d");
  EXPECT_EQ(url.search(), "?x=1%202");
  EXPECT_EQ(url.hash(), "#f%20g");
  EXPECT_EQ(url.origin(), "https://xn--bcher-kva.de:8443");
}

TEST(UrlParse, SchemeWithoutHostHasAnOpaquePath) {
  // "localhost:3000" typed without a scheme reads as scheme "localhost".
  Url url = must_parse("localhost:3000");
  EXPECT_EQ(url.scheme(), "localhost");
  EXPECT_FALSE(url.has_host());
  EXPECT_EQ(url.pathname(), "3000");
  EXPECT_TRUE(url.opaque_origin());
}

TEST(UrlParse, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(must_parse("http://a.de/\xFF\xC3").pathname(), "/%EF%BF%BD%EF%BF%BD");
  std::string error;
  EXPECT_FALSE(shell::url::parse("http://a\xFF.de/", error).has_value());
}

// The navigation hook parses on the main thread while page commands parse on
// their own; the shared IDNA instance must serve them all.
TEST(UrlParse, ParsesOnSeveralThreadsAtOnce) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 200; ++i) {
        std::string error;
        auto url = shell::url::parse("https://B\xC3\xBC" "cher.de/", error);
        if (!url || url->hostname() != "xn--bcher-kva.de") ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(UrlOrigin, SameOriginFollowsTheTuple) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"https://a.de", "https://a.de:443/x?y", true},
      {"https://A.DE./", "https://a.de./", true},
      {"http://a.de", "http://a.de:80", true},
      {"http://a.de", "https://a.de", false},
      {"https://a.de", "https://a.de:8443", false},
      {"https://a.de", "https://b.a.de", false},
      {"http://127.0.0.1/", "http://0x7f.1/", true},
      {"http://127.0.0.1/", "http://localhost/", false},
      {"http://[::1]/", "http://[0:0::1]:80/", true},
      {"blob:https://a.de/uuid", "https://a.de/", true},
      {"file:///tmp/a", "file:///tmp/a", false},
      {"korvella://localhost/", "korvella://localhost/", false},
  };
  for (const auto& c : cases) {
    Url a = must_parse(c.a);
    Url b = must_parse(c.b);
    EXPECT_EQ(a.same_origin(b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(b.same_origin(a), c.same) << c.b << " vs " << c.a;
  }
  EXPECT_EQ(must_parse("https://a.de:443/").origin(), "https://a.de");
  EXPECT_EQ(must_parse("http://[::1]:8080/").origin(), "http://[::1]:8080");
  EXPECT_EQ(must_parse("blob:ftp://a.de/").origin(), "null");
}

TEST(UrlPercentDecode, DecodesValidEscapesOnly) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"/index.html", "/index.html"},
      {"%41", "A"},
      {"a%2Fb%2fc", "a/b/c"},
      {"%C3%A4", "\xC3\xA4"},
      {"%00", std::string(1, '\0')},
      {"%%41", "%A"},
      {"%", "%"},
      {"%4", "%4"},
      {"%4g", "%4g"},
      {"%zz%41", "%zzA"},
      {"100%", "100%"},
  };
  for (const auto& [input, decoded] : cases) EXPECT_EQ(shell::url::percent_decode(input), decoded) << input;
}

TEST(UrlDomainToAscii, StrictRefusesWhatLenientKeeps) {
  EXPECT_EQ(shell::url::domain_to_ascii("-x.B\xC3\xBC" "cher.de"), "-x.xn--bcher-kva.de");
  EXPECT_EQ(shell::url::domain_to_ascii("-x.b\xC3\xBC" "cher.de", true), std::nullopt);
  EXPECT_EQ(shell::url::domain_to_ascii("a_b.de", true), std::nullopt);
  EXPECT_EQ(shell::url::domain_to_ascii("B\xC3\xBC" "cher.de", true), "xn--bcher-kva.de");
  EXPECT_EQ(shell::url::domain_to_ascii(""), std::nullopt);
}

}  // namespace
