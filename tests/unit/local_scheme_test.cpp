/*
 * Tests the handler behind the local scheme. serve_local maps a request path to an entry of a
 * compressed asset table and returns the decoded body, its content type and key. It attaches a
 * content security policy only to the start page document, adding a hash of the current script
 * through compose_csp. Unknown paths fall back to the start page, and without a decodable start
 * page there is nothing to serve. compose_csp is also checked on its own for directive matching
 * and inheritance from default-src.
 */
#include "shell/local_scheme.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "config/start_page_assets.hpp"
#include "support/start_page_files.hpp"

namespace {

using korvella::testing::brotli;
using korvella::testing::HandMadeTable;
using korvella::testing::served_file;

// The policy the app configuration must carry; the tests below compare against it byte for byte.
constexpr std::string_view CSP = "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'";

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(LocalScheme, ServesTheConfiguredPolicyWithTheHashOfTheCurrentScript) {
  const auto context = korvella::config::build_app_context(korvella::config::start_page_assets());
  ASSERT_TRUE(context.has_value());
  ASSERT_EQ(context->config.csp, CSP);
  const auto response = shell::serve_local(context->assets, context->config.csp, "/index.html");
  ASSERT_TRUE(response.has_value());
  // The hash is computed from the script as served, so the expected policy follows any change to
  // start.js instead of fixing a digest here.
  const std::string hash = korvella::testing::sha256_source(served_file("start.js"));
  EXPECT_EQ(response->csp,
            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self' " + hash);
}

struct Case {
  const char* path;
  const char* key;
  const char* content_type;
  bool policy;
};

TEST(LocalScheme, MapsRequestPathsToFiles) {
  // Paths are percent-decoded and normalised before lookup. Empty, doubled or '..' segments and a
  // trailing slash resolve to the same entry, e.g. '/%73tart%2Ejs' decodes to '/start.js'. Lookup
  // is case-sensitive, so '/START.JS' misses and, like any unknown path, gets the start page with
  // its policy.
  const Case cases[] = {
      {"/index.html", "/index.html", "text/html", true},
      {"/", "/index.html", "text/html", true},
      {"", "/index.html", "text/html", true},
      {"//", "/index.html", "text/html", true},
      {"index.html", "/index.html", "text/html", true},
      {"/index", "/index.html", "text/html", true},
      {"/nichts/da.png", "/index.html", "text/html", true},
      {"/../index.html", "/index.html", "text/html", true},
      {"/start.css", "/start.css", "text/css", false},
      {"/start.css/", "/start.css", "text/css", false},
      {"/logo.svg", "/logo.svg", "image/svg+xml", false},
      {"/start.js", "/start.js", "text/javascript", false},
      {"/%73tart%2Ejs", "/start.js", "text/javascript", false},
      {"/START.JS", "/index.html", "text/html", true},
  };
  const auto assets = korvella::config::start_page_assets();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto response = shell::serve_local(assets, CSP, c.path);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->key, c.key);
    EXPECT_EQ(response->content_type, c.content_type);
    // The key without its leading slash names the served file whose text the decoded body must
    // equal.
    EXPECT_EQ(text_of(response->body), served_file(std::string_view(c.key).substr(1)));
    EXPECT_EQ(response->csp.has_value(), c.policy);
  }
}

TEST(LocalScheme, TriesTheHtmlAndFolderDocumentsBeforeTheStartPage) {
  HandMadeTable fixture;
  fixture.add("/index.html", brotli("start"))
      .add("/hilfe.html", brotli("hilfe"))
      .add("/handbuch/index.html", brotli("handbuch"))
      .add("/hilfe", brotli("ohne Endung"));
  const auto table = fixture.table();
  // Lookup order is the path itself, then path + '.html', then path + '/index.html', and last the
  // start page. '/handbuch/seite' matches none of these and gets '/index.html'.
  const std::pair<const char*, const char*> cases[] = {
      {"/hilfe", "/hilfe"},                            // the path itself wins
      {"/hilfe.html", "/hilfe.html"},
      {"/handbuch", "/handbuch/index.html"},
      {"/handbuch/", "/handbuch/index.html"},
      {"/handbuch/seite", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    SCOPED_TRACE(path);
    const auto response = shell::serve_local(table, CSP, path);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->key, key);
  }
}

TEST(LocalScheme, NothingToServeWithoutTheStartPageDocument) {
  HandMadeTable fixture;
  // The start page entry exists but its bytes do not decode, so serving fails even though another
  // entry is fine. An empty table fails the same way.
  fixture.add("/start.css", brotli("body{}")).add("/index.html", {0x42, 0x42});  // a broken stream
  EXPECT_FALSE(shell::serve_local(fixture.table(), CSP, "/").has_value());
  EXPECT_FALSE(shell::serve_local(HandMadeTable{}.table(), CSP, "/index.html").has_value());
}

TEST(ComposeCsp, AddsEachKindToItsOwnDirective) {
  const shell::CspHash script{shell::CspKind::Script, "'sha256-A'"};
  const shell::CspHash style{shell::CspKind::Style, "'sha256-B'"};
  // Hashes of one kind are appended in the order given, so script-src gets A and then C.
  const shell::CspHash both[] = {script, style, {shell::CspKind::Script, "'sha256-C'"}};
  // With no hashes the policy comes back unchanged. A kind with no directive of its own gets one
  // appended: it copies default-src's sources before the hash, or holds only the hash when there
  // is no default-src, as in the last case.
  struct {
    std::string_view csp;
    std::vector<shell::CspHash> hashes;
    std::string_view expected;
  } const cases[] = {
      {CSP, {}, CSP},
      {CSP, {both, both + 3},
       "default-src 'self'; img-src 'self' data:; style-src 'self' 'sha256-B'; script-src 'self' 'sha256-A' "
       "'sha256-C'"},
      // Names compare without case; spacing of the directives is tidied.
      {" SCRIPT-SRC 'self' ;;img-src data: ", {script}, "SCRIPT-SRC 'self' 'sha256-A'; img-src data:"},
      // A kind without its own directive keeps the sources it had through default-src.
      {"default-src 'self' data:", {style}, "default-src 'self' data:; style-src 'self' data: 'sha256-B'"},
      {"img-src data:", {script}, "img-src data:; script-src 'sha256-A'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csp);
    EXPECT_EQ(shell::compose_csp(c.csp, c.hashes), c.expected);
  }
}

}  // namespace
