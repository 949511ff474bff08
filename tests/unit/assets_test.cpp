/*
 * Tests asset tables two ways: the start page's own table is compared with the files served from
 * the start page folder, and hand-made tables built from brotli streams made in the test exercise
 * broken streams, large output and the order of CSP hashes. A lookup gives decoded bytes, or none
 * for an unknown key or a stream that does not decode completely.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "config/start_page_assets.hpp"
#include "support/start_page_files.hpp"

namespace {

using korvella::testing::brotli;
using korvella::testing::bytes_of;
using korvella::testing::HandMadeTable;
using korvella::testing::served_file;

// One char per byte, so decoded files can be compared with strings.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// iterate_files yields keys in table order; each key's decoded bytes must equal the served file
// named by the key without its leading slash.
TEST(StartPageAssets, HoldsTheFourFilesInTableOrderAsTheyStandInTheFolder) {
  const auto assets = korvella::config::start_page_assets();
  std::vector<std::string> keys;
  for (const auto& file : assets.iterate_files()) keys.emplace_back(file.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", "/logo.svg", "/start.js", "/start.css"}));
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    const auto decoded = assets.lookup(key);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(text_of(*decoded), served_file(key.substr(1)));
  }
}

// The document's placeholder must be exactly the example address constant, and the document must
// contain no "@" anywhere.
TEST(StartPageAssets, DocumentCarriesTheExampleAddressAsPlaceholder) {
  const auto document = korvella::config::start_page_assets().lookup("/index.html");
  ASSERT_TRUE(document.has_value());
  const std::string text = text_of(*document);
  EXPECT_NE(text.find("placeholder=\"" + std::string(korvella::config::EXAMPLE_SERVER_URL) + "\""), std::string::npos);
  EXPECT_EQ(text.find('@'), std::string::npos);
}

// Two lookups of one key give equal bytes at different addresses, so each call hands out its own
// decoded copy.
TEST(StartPageAssets, EveryLookupDecodesAFreshCopy) {
  const auto assets = korvella::config::start_page_assets();
  auto first = assets.lookup("/start.js");
  auto second = assets.lookup("/start.js");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), served_file("start.js").size());
  EXPECT_EQ(*first, *second);
  EXPECT_NE(first->data(), second->data());
  (*first)[0] ^= 0xff;  // changing one copy leaves the table and the other copy alone
  EXPECT_EQ(*second, *assets.lookup("/start.js"));
}

// Keys match byte for byte: a missing slash, other case, a trailing slash, a missing extension,
// the empty key and the bare root all find nothing.
TEST(StartPageAssets, KeysMatchExactly) {
  const auto assets = korvella::config::start_page_assets();
  for (const char* key : {"index.html", "/INDEX.HTML", "/index.html/", "/index", "", "/"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(assets.lookup(key).has_value());
  }
}

TEST(StartPageAssets, ScriptHashOfTheCurrentScriptGoesToEveryDocument) {
  const auto assets = korvella::config::start_page_assets();
  const std::string expected = korvella::testing::sha256_source(served_file("start.js"));
  // The length of the hash source is pinned first, so a source of the wrong form fails here rather
  // than in the comparison below.
  ASSERT_EQ(expected.size(), 53u);
  // Both the document and the stylesheet get one Script entry, the hash of the current start.js.
  for (const char* key : {"/index.html", "/start.css"}) {
    SCOPED_TRACE(key);
    const auto hashes = assets.csp_hashes_for(key);
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0].kind, shell::CspKind::Script);
    EXPECT_EQ(hashes[0].source, expected);
  }
}

// Garbage, a stream cut in half, a stream with one extra trailing byte and an empty entry each
// give none rather than partial output, while the intact stream in the same table still decodes.
TEST(AssetTable, BrokenStreamsGiveNone) {
  const auto good = brotli("Guten Tag");
  auto cut = good;
  cut.resize(good.size() / 2);
  auto trailing = good;
  trailing.push_back(0x00);
  HandMadeTable fixture;
  fixture.add("/garbage", bytes_of("\xff\xfe this is no brotli stream \x01\x02"))
      .add("/cut", cut)
      .add("/trailing", trailing)
      .add("/empty", {})
      .add("/good", good);
  const auto table = fixture.table();
  for (const char* key : {"/garbage", "/cut", "/trailing", "/empty"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(table.lookup(key).has_value());
  }
  ASSERT_TRUE(table.lookup("/good").has_value());
  EXPECT_EQ(text_of(*table.lookup("/good")), "Guten Tag");
}

TEST(AssetTable, DecodesFilesFarLargerThanTheirStream) {
  const std::string big(1 << 20, 'a');  // compresses to a few bytes, so the buffer must grow many times
  HandMadeTable fixture;
  fixture.add("/big", brotli(big));
  const auto decoded = fixture.table().lookup("/big");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(text_of(*decoded), big);
}

// Global hashes come first, then the document's own in their given order; a key with no entry of
// its own still gets the one global hash.
TEST(AssetTable, CspHashesAreTheGlobalOnesThenTheDocumentsOwn) {
  const shell::CspHash own[] = {{shell::CspKind::Style, "'sha256-style'"}, {shell::CspKind::Script, "'sha256-inline'"}};
  HandMadeTable fixture;
  fixture.global_hashes = {{shell::CspKind::Script, "'sha256-global'"}};
  fixture.document_hashes = {{"/a.html", own}};
  const auto table = fixture.table();

  const auto for_document = table.csp_hashes_for("/a.html");
  ASSERT_EQ(for_document.size(), 3u);
  EXPECT_EQ(for_document[0].source, "'sha256-global'");
  EXPECT_EQ(for_document[1].source, "'sha256-style'");
  EXPECT_EQ(for_document[2].source, "'sha256-inline'");
  EXPECT_EQ(table.csp_hashes_for("/b.html").size(), 1u);
}

// Four threads each look up the same document fifty times; every result must equal the first
// lookup, so each counter must reach 50, and each thread writes only its own counter slot.
TEST(StartPageAssets, LooksUpFromManyThreadsAtOnce) {
  const auto assets = korvella::config::start_page_assets();
  const auto expected = assets.lookup("/index.html");
  ASSERT_TRUE(expected.has_value());
  std::vector<int> matches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < matches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) matches[t] += assets.lookup("/index.html") == expected ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(matches, std::vector<int>(4, 50));
}

}  // namespace
