/*
 * Tests LineReader, which splits a descriptor's bytes into pieces of at most MAX_LINE_BYTES, each
 * flagged whether it ends its line. A single "\r" before "\n" is dropped, and invalid UTF-8 stops
 * the reading. LoggedLineReader also writes every byte to a log handle and returns lines with a
 * whole flag. readable_start shortens a line for display. Input goes through real pipes filled by
 * a second thread, so the reader meets the write boundaries.
 */
#include "desktop/server_lines.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "shell/process.hpp"
#include "shell/text/text.hpp"
#include "shell/unique_fd.hpp"
#include "support/files.hpp"

namespace korvella::desktop {
namespace {

struct Read {
  std::vector<std::string> lines;  // pieces joined
  std::vector<std::size_t> pieces;  // pieces per line
  bool broken = false;
};

// Feeds the chunks through a pipe, one write each, and reads all pieces.
Read read_lines(const std::vector<std::string>& chunks) {
  std::array<int, 2> fds{};
  EXPECT_EQ(pipe2(fds.data(), O_CLOEXEC), 0);
  shell::UniqueFd read_end(fds[0]);
  // The writer thread owns the write end. The descriptor closes once the thread's callable is
  // destroyed, and that gives the reader end of input.
  std::thread writer([write_end = shell::UniqueFd(fds[1]), chunks]() {
    for (const auto& chunk : chunks) (void)shell::write_all(write_end.get(), chunk);
  });
  Read result;
  LineReader reader(read_end.get());
  bool in_line = false;
  // Pieces with ends_line false continue into the next one, so pieces are appended to the current
  // line until one ends it.
  while (auto piece = reader.next()) {
    EXPECT_LE(piece->text.size(), MAX_LINE_BYTES);
    // Every piece must be valid UTF-8 on its own, so a cut never splits a multi-byte character.
    EXPECT_TRUE(shell::text::is_valid_utf8(piece->text));
    if (!in_line) {
      result.lines.emplace_back();
      result.pieces.push_back(0);
    }
    result.lines.back() += piece->text;
    ++result.pieces.back();
    in_line = !piece->ends_line;
  }
  result.broken = reader.broken();
  // After end of input, next() keeps returning nothing, and the reader's buffer never grows past
  // MAX_LINE_BYTES.
  EXPECT_FALSE(reader.next());
  EXPECT_LE(reader.buffer_capacity_for_testing(), MAX_LINE_BYTES);
  writer.join();
  return result;
}

std::string bytes(std::size_t n) { return std::string(n, 'x'); }

TEST(LineReader, SplitsAtNewlinesAndDropsOneCarriageReturn) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  // Only one "\r" before "\n" is dropped, so "a\r\r\n" keeps one. A "\r" at end of input with no
  // "\n" is kept. A "\r" and a "\n" in separate writes still pair up, and a two-byte character
  // split across writes is joined. No input at all gives no lines.
  std::vector<Case> cases = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a\r\n\r\n\n"}, {"a", "", ""}},
      {{"a\r\r\n"}, {"a\r"}},
      {{"ohne Ende\r"}, {"ohne Ende\r"}},
      {{"KV_RE", "ADY x\r", "\nrest"}, {"KV_READY x", "rest"}},
      {{"\xc3", "\xa4\n"}, {"\xc3\xa4"}},
      {{}, {}},
      {{bytes(200000) + "\n"}, {bytes(200000)}},
  };
  for (const auto& c : cases) {
    auto read = read_lines(c.chunks);
    EXPECT_EQ(read.lines, c.lines);
    EXPECT_FALSE(read.broken);
  }
}

TEST(LineReader, ALineBeyondTheCapComesInPiecesThatJoinToIt) {
  constexpr std::size_t MAX = MAX_LINE_BYTES;
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
    std::vector<std::size_t> pieces;
  };
  // A line of exactly MAX bytes fills one piece, and its line end comes as a second piece. A "\r"
  // at the cut is dropped when "\n" follows, and kept when more text follows. A character that
  // would cross the cut moves whole into the next piece. 3 × MAX + 5 bytes come as four pieces.
  std::vector<Case> cases = {
      {"fits with its line break", bytes(MAX - 1) + "\nx\n", {bytes(MAX - 1), "x"}, {1, 1}},
      {"fits with \\r\\n", bytes(MAX - 2) + "\r\n", {bytes(MAX - 2)}, {1}},
      {"the line break beyond the cap", bytes(MAX) + "\nx\n", {bytes(MAX), "x"}, {2, 1}},
      {"\\r at the cut, \\n after it", bytes(MAX - 1) + "\r\n", {bytes(MAX - 1)}, {2}},
      {"\\r at the cut, more after it", bytes(MAX - 1) + "\ry\n", {bytes(MAX - 1) + "\ry"}, {2}},
      {"a character across the cut", bytes(MAX - 1) + "\u00e4\n", {bytes(MAX - 1) + "\u00e4"}, {2}},
      {"four bytes across the cut", bytes(MAX - 2) + "\U0001F600\n", {bytes(MAX - 2) + "\U0001F600"}, {2}},
      {"several pieces, no line break at the end",
       bytes(3 * MAX + 5) + "\r",
       {bytes(3 * MAX + 5) + "\r"},
       {4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written in small chunks, so the cut falls where the reader's blocks end.
    std::vector<std::string> chunks;
    // 100000-byte writes.
    for (std::size_t at = 0; at < c.input.size(); at += 100000) chunks.push_back(c.input.substr(at, 100000));
    auto read = read_lines(chunks);
    EXPECT_TRUE(read.lines == c.lines);
    EXPECT_EQ(read.pieces, c.pieces);
    EXPECT_FALSE(read.broken);
  }
}

TEST(LineReader, ALineThatIsNotUtf8EndsTheReading) {
  // The line holding "\xff" and everything after it is dropped, and broken() reports the stop.
  auto read = read_lines({"gut\nkaputt\xff\nnicht mehr gelesen\n"});
  EXPECT_EQ(read.lines, std::vector<std::string>{"gut"});
  EXPECT_TRUE(read.broken);
  // Beyond the cap, the pieces before the flaw have been passed on.
  read = read_lines({bytes(MAX_LINE_BYTES + 10) + "\xff\nnicht mehr gelesen\n"});
  EXPECT_EQ(read.pieces, std::vector<std::size_t>{1});
  EXPECT_TRUE(read.broken);
}

// A temporary server.log.
struct LogFile {
  LogFile() {
    // mkstemp replaces the X's in place in name's buffer, so path takes the real file name. The
    // descriptor it opens goes to LogHandle.
    std::string name = (std::filesystem::temp_directory_path() / "korvella-log-XXXXXX").string();
    handle = LogHandle(::mkstemp(name.data()));
    path = name;
  }
  ~LogFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
  std::optional<LogHandle> handle;
};

TEST(LoggedLineReader, OutputWithoutLineFeedsKeepsTheBufferWithinTheCapAndReachesTheLogInFull) {
  // Progress output with "\r" only; its characters fall across the cuts.
  const std::string progress = "Fortschritt 42 % \u2013 \u00e4\u2026\r";
  // 300 MiB of progress text with no "\n", which is one endless line. The reader must hand back
  // one partial line that starts with the text, keep its buffer within the cap, and still pass
  // every byte to the log.
  constexpr std::size_t TOTAL = 300u << 20;
  const std::size_t repeats = TOTAL / progress.size();
  std::string block;
  while (block.size() < (1u << 20)) block += progress;
  const std::size_t per_block = block.size() / progress.size();

  // With SIGPIPE ignored, a write to the closed pipe fails with EPIPE instead of ending the test
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  std::array<int, 2> fds{};
  ASSERT_EQ(pipe2(fds.data(), O_CLOEXEC), 0);
  shell::UniqueFd read_end(fds[0]);
  std::thread writer([write_end = shell::UniqueFd(fds[1]), &block, &progress, repeats, per_block]() {
    std::size_t left = repeats;
    for (; left >= per_block; left -= per_block) ASSERT_TRUE(shell::write_all(write_end.get(), block));
    for (; left > 0; --left) ASSERT_TRUE(shell::write_all(write_end.get(), progress));
  });
  LogFile log;
  // The predicate marks lines that must be in the log before next() returns them, here every line.
  LoggedLineReader lines(read_end.get(), log.handle, [](std::string_view) { return true; });
  auto line = lines.next();
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->whole);
  EXPECT_TRUE(line->text.starts_with(progress));
  EXPECT_LE(line->text.size(), MAX_LINE_BYTES);
  // The rest of the endless line is taken into the log but not returned, so the next call meets
  // end of input.
  EXPECT_FALSE(lines.next());
  EXPECT_FALSE(lines.broken());
  EXPECT_LE(lines.buffer_capacity_for_testing(), MAX_LINE_BYTES);
  read_end.reset();  // a writer left over after a failure ends with EPIPE
  writer.join();

  // The log holds every byte, then the one line break.
  ASSERT_EQ(std::filesystem::file_size(log.path), repeats * progress.size() + 1);
  std::ifstream in(log.path, std::ios::binary);
  std::string expected;
  // Compares the log block by block against the expected repeats instead of reading 300 MiB at
  // once.
  for (std::size_t n = 0; n < repeats; n += expected.size() / progress.size()) {
    expected.clear();
    for (std::size_t i = 0; i < per_block && n + i < repeats; ++i) expected += progress;
    std::string got(expected.size(), '\0');
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    ASSERT_TRUE(got == expected) << "at repeat " << n;
  }
  EXPECT_EQ(in.get(), '\n');
  EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

std::string log_text(const LogFile& log) { return testing::read_file(log.path); }

// Lines at hand are written together; a line acted on at once is in the log
// before the caller has it, and nothing waits in the reader while it waits
// for more input.
TEST(LoggedLineReader, TheLogHoldsEveryLineBeforeItIsActedOnAndBeforeTheReaderWaits) {
  std::array<int, 2> fds{};
  ASSERT_EQ(pipe2(fds.data(), O_CLOEXEC), 0);
  shell::UniqueFd read_end(fds[0]);
  shell::UniqueFd write_end(fds[1]);
  LogFile log;
  // Lines starting with "KV_" are the ones acted on at once.
  LoggedLineReader lines(read_end.get(), log.handle, [](std::string_view line) { return line.starts_with("KV_"); });

  ASSERT_TRUE(shell::write_all(write_end.get(), "eins\nKV_READY x\nzwei\ndrei\n"));
  EXPECT_EQ(lines.next()->text, "eins");
  EXPECT_EQ(lines.next()->text, "KV_READY x");
  // "zwei" and "drei" came in the same write but are not logged yet. The log holds exactly the
  // lines up to the "KV_" line.
  EXPECT_EQ(log_text(log), "eins\nKV_READY x\n");
  EXPECT_EQ(lines.next()->text, "zwei");

  std::optional<ServerLine> fourth, fifth;
  std::thread reader([&] {
    fourth = lines.next();
    fifth = lines.next();  // waits for input
  });
  // Polls for up to 5 s until the log grows past the 16 bytes already there, that is, until the
  // reader has written "zwei" and "drei" and begun waiting.
  for (int i = 0; i < 500 && log_text(log).size() < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(log_text(log), "eins\nKV_READY x\nzwei\ndrei\n");
  // "vier" has no line break. At end of input it is still returned as a line, and the log ends it
  // with "\n".
  ASSERT_TRUE(shell::write_all(write_end.get(), "vier"));
  write_end.reset();
  reader.join();
  EXPECT_EQ(fourth->text, "drei");
  EXPECT_EQ(fifth->text, "vier");
  EXPECT_FALSE(lines.next());
  EXPECT_EQ(log_text(log), "eins\nKV_READY x\nzwei\ndrei\nvier\n");
}

TEST(ReadableStart, CutsAfterSoManyCharactersWithAnEllipsis) {
  struct Case {
    ServerLine line;
    std::string shown;
  };
  // The limit of 5 counts characters, so six two-byte "ä" keep five plus "…". Exactly five
  // characters get no ellipsis. A line that is not whole always ends in "…", and an empty line
  // stays empty.
  std::vector<Case> cases = {
      {{"kurz", true}, "kurz"},
      {{"abcde", true}, "abcde"},
      {{"abcdef", true}, "abcde\u2026"},
      {{"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", true}, "\u00e4\u00e4\u00e4\u00e4\u00e4\u2026"},
      {{"abc", false}, "abc\u2026"},  // the rest of the line was not kept
      {{"", true}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readable_start(c.line, 5), c.shown) << c.line.text;
}

}  // namespace
}  // namespace korvella::desktop
