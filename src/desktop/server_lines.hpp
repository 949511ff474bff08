#pragma once
// The server's output, line by line: a line ends at "\n" (a "\r" before it is
// dropped too), a last line without "\n" comes unchanged, and the reading
// ends at the end of the stream, at a read error or at a line that is not
// valid UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvella::desktop {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line; none once the reading has ended.
  [[nodiscard]] std::optional<std::string> next();
  // True when the reading ended through a read error or a line that is not
  // valid UTF-8, so the rest of the stream was left unread.
  [[nodiscard]] bool broken() const { return broken_; }

 private:
  std::optional<std::string> take_line(std::size_t end, std::size_t next_start);
  bool fill();

  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;    // where the next line begins in buffer_
  std::size_t scanned_ = 0;  // buffer_ holds no "\n" between start_ and here
  bool at_end_ = false;
  bool done_ = false;
  bool broken_ = false;
};

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Removes Unicode white space at both ends of valid UTF-8 text.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace korvella::desktop
