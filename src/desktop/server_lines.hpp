#pragma once
// The server's output, line by line: a line ends at "\n" (a "\r" before it is
// dropped too), a last line without "\n" comes unchanged, and the reading
// ends at the end of the stream, at a read error or at text that is not
// valid UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/server_log.hpp"

namespace korvella::desktop {

// The most the reader holds of one line at a time; a longer line (progress
// output with "\r" only, a long dump) is passed on in pieces.
inline constexpr std::size_t MAX_LINE_BYTES = 1024 * 1024;

struct LinePiece {
  std::string text;       // whole UTF-8 sequences only
  bool ends_line = true;  // false: the line goes on in the next piece
};

class LineReader {
 public:
  explicit LineReader(int fd);
  // The next piece; none once the reading has ended. A line that fits into
  // MAX_LINE_BYTES together with its line break comes as one piece.
  [[nodiscard]] std::optional<LinePiece> next();
  // True when the reading ended through a read error or text that is not
  // valid UTF-8, so the rest of the stream was left unread.
  [[nodiscard]] bool broken() const { return broken_; }
  // True when next() can answer from what was read, without waiting for
  // more input.
  [[nodiscard]] bool piece_at_hand() const;
  // The room the reader holds; it never exceeds MAX_LINE_BYTES.
  [[nodiscard]] std::size_t buffer_capacity_for_testing() const { return buffer_.capacity(); }

 private:
  std::optional<LinePiece> take(std::size_t end, std::size_t next_start, bool ends_line);
  [[nodiscard]] std::size_t piece_end() const;
  bool fill();

  int fd_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;    // where the next piece begins in buffer_
  std::size_t scanned_ = 0;  // buffer_ holds no "\n" between start_ and here
  bool at_end_ = false;
  bool done_ = false;
  bool broken_ = false;
};

// A line as the readers act on it. A line longer than MAX_LINE_BYTES is not
// whole: only its start is kept.
struct ServerLine {
  std::string text;
  bool whole = true;
};

// The readers' one way to the server's lines: every piece goes to the log,
// so a line is in the log in full before anyone acts on it. Lines are
// gathered into one write while more of them are at hand; the log is written
// before a line the reader acts on at once is handed out, and before the
// reader waits for more input, so nothing is held back.
class LoggedLineReader {
 public:
  // acted_on_at_once: whether the caller acts on this line as soon as it has
  // it (rather than keeping it for later).
  using LineTest = bool (*)(std::string_view line);
  LoggedLineReader(int fd, const std::optional<LogHandle>& log, LineTest acted_on_at_once)
      : lines_(fd), log_(log), acted_on_at_once_(acted_on_at_once) {}
  LoggedLineReader(const LoggedLineReader&) = delete;
  LoggedLineReader& operator=(const LoggedLineReader&) = delete;
  ~LoggedLineReader() { flush(); }

  [[nodiscard]] std::optional<ServerLine> next();
  [[nodiscard]] bool broken() const { return lines_.broken(); }
  [[nodiscard]] std::size_t buffer_capacity_for_testing() const { return lines_.buffer_capacity_for_testing(); }

 private:
  void log_piece(const LinePiece& piece);
  void flush();

  LineReader lines_;
  const std::optional<LogHandle>& log_;
  LineTest acted_on_at_once_;
  std::string unwritten_;  // for the log, not yet written
};

// The line's first max_chars characters and "…" when it is longer or not
// whole, for a person to read.
[[nodiscard]] std::string readable_start(ServerLine line, std::size_t max_chars);

}  // namespace korvella::desktop
