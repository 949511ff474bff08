#include "desktop/server_lines.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "shell/process.hpp"
#include "shell/unique_fd.hpp"

namespace korvella::desktop {
namespace {

struct Read {
  std::vector<std::string> lines;
  bool broken = false;
};

// Feeds the chunks through a pipe, one write each, and reads all lines.
Read read_lines(const std::vector<std::string>& chunks) {
  std::array<int, 2> fds{};
  EXPECT_EQ(pipe2(fds.data(), O_CLOEXEC), 0);
  shell::UniqueFd read_end(fds[0]);
  std::thread writer([write_end = shell::UniqueFd(fds[1]), chunks]() {
    for (const auto& chunk : chunks) (void)shell::write_all(write_end.get(), chunk);
  });
  Read result;
  LineReader reader(read_end.get());
  while (auto line = reader.next()) result.lines.push_back(*line);
  result.broken = reader.broken();
  EXPECT_FALSE(reader.next());
  writer.join();
  return result;
}

TEST(LineReader, SplitsAtNewlinesAndDropsOneCarriageReturn) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a\r\n\r\n\n"}, {"a", "", ""}},
      {{"a\r\r\n"}, {"a\r"}},
      {{"ohne Ende\r"}, {"ohne Ende\r"}},
      {{"KV_RE", "ADY x\r", "\nrest"}, {"KV_READY x", "rest"}},
      {{"\xc3", "\xa4\n"}, {"\xc3\xa4"}},
      {{}, {}},
      {{std::string(200000, 'x') + "\n"}, {std::string(200000, 'x')}},
  };
  for (const auto& c : cases) {
    auto read = read_lines(c.chunks);
    EXPECT_EQ(read.lines, c.lines);
    EXPECT_FALSE(read.broken);
  }
}

TEST(LineReader, ALineThatIsNotUtf8EndsTheReading) {
  auto read = read_lines({"gut\nkaputt\xff\nnicht mehr gelesen\n"});
  EXPECT_EQ(read.lines, std::vector<std::string>{"gut"});
  EXPECT_TRUE(read.broken);
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
  for (std::string good : {"", "abc", "\xc3\xa4", "\xe2\x80\xa6", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf"})
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  for (std::string bad : {"\xff", "\x80", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf", "\xed\xa0\x80",
                          "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x80", "a\xc3(b"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(" \t\r\n\v\f x y \u00a0\u2003\u3000\u0085"), "x y");
  EXPECT_EQ(trim_white_space("\u200bx\u200b"), "\u200bx\u200b");  // zero width space is not white space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("\u00e4"), "\u00e4");
}

TEST(TrimWhiteSpace, TextThatIsNotUtf8IsReadWithinItsBounds) {
  struct Case {
    std::string text;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"\xe2\x80", "\xe2\x80"},  // ends inside a sequence
      {" \xe2", "\xe2"},
      {" \xf0\x9f\x98", "\xf0\x9f\x98"},
      {"x\xc2", "x\xc2"},
      {"\xe2\x85", "\xe2\x85"},      // cut short, not U+0085
      {"\xc2\x85 ", ""},               // U+0085 itself
      {"\x85\x85 x", "\x85\x85 x"},  // continuation bytes without a lead
      {"\xc0\xa0x", "\xc0\xa0x"},    // an overlong space
  };
  for (const auto& c : cases) {
    // An exactly sized copy, so a read past its end is caught.
    auto copy = std::make_unique<char[]>(c.text.size());
    std::memcpy(copy.get(), c.text.data(), c.text.size());
    EXPECT_EQ(trim_white_space(std::string_view(copy.get(), c.text.size())), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace korvella::desktop
