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
  explicit LineReader(int fd) : fd_(fd) {}
  // The next piece; none once the reading has ended. A line that fits into
  // MAX_LINE_BYTES together with its line break comes as one piece.
  [[nodiscard]] std::optional<LinePiece> next();
  // True when the reading ended through a read error or text that is not
  // valid UTF-8, so the rest of the stream was left unread.
  [[nodiscard]] bool broken() const { return broken_; }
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

// The readers' one way to the server's lines: every piece goes to the log as
// it comes, so a line is in the log in full before anyone acts on it.
class LoggedLineReader {
 public:
  LoggedLineReader(int fd, const std::optional<LogHandle>& log) : lines_(fd), log_(log) {}
  [[nodiscard]] std::optional<ServerLine> next();
  [[nodiscard]] bool broken() const { return lines_.broken(); }
  [[nodiscard]] std::size_t buffer_capacity_for_testing() const { return lines_.buffer_capacity_for_testing(); }

 private:
  LineReader lines_;
  const std::optional<LogHandle>& log_;
};

// The line's first max_chars characters and "…" when it is longer or not
// whole, for a person to read.
[[nodiscard]] std::string readable_start(const ServerLine& line, std::size_t max_chars);

}  // namespace korvella::desktop
