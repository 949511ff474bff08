#include "desktop/server_lines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace korvella::desktop {
namespace {

constexpr std::size_t READ_BLOCK_BYTES = 256 * 1024;
// A roomy pipe lets a busy server write on while we write the log, and lets
// us read it in large blocks.
constexpr int PIPE_BYTES = 1024 * 1024;
// Gathered log text is written at the latest at this size.
constexpr std::size_t LOG_WRITE_BYTES = 64 * 1024;

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence that starts with this byte.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

char32_t decode_at(std::string_view text, std::size_t pos, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  if (length == 1) return byte(0);
  char32_t c = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

}  // namespace

std::optional<LinePiece> LineReader::next() {
  while (!done_) {
    auto newline = std::string_view(buffer_.data(), buffer_.size()).find('\n', scanned_);
    if (newline != std::string_view::npos) return take(newline, newline + 1, true);
    scanned_ = buffer_.size();
    if (at_end_) {
      done_ = true;
      if (start_ < buffer_.size()) return take(buffer_.size(), buffer_.size(), true);
      return std::nullopt;
    }
    if (buffer_.size() - start_ >= MAX_LINE_BYTES) {
      std::size_t end = piece_end();
      return take(end, end, false);
    }
    if (!fill()) done_ = broken_ = true;
  }
  return std::nullopt;
}

LineReader::LineReader(int fd) : fd_(fd) {
  (void)::fcntl(fd_, F_SETPIPE_SZ, PIPE_BYTES);  // not a pipe, or over the system's limit: as it is
}

bool LineReader::piece_at_hand() const {
  if (done_ || at_end_ || buffer_.size() - start_ >= MAX_LINE_BYTES) return true;
  return std::string_view(buffer_.data(), buffer_.size()).find('\n', scanned_) != std::string_view::npos;
}

std::optional<LinePiece> LineReader::take(std::size_t end, std::size_t next_start, bool ends_line) {
  bool ended_by_newline = next_start > end;
  LinePiece piece{std::string(buffer_.data() + start_, buffer_.data() + end), ends_line};
  start_ = scanned_ = next_start;
  if (ended_by_newline && !piece.text.empty() && piece.text.back() == '\r') piece.text.pop_back();
  if (!is_valid_utf8(piece.text)) {
    done_ = broken_ = true;
    return std::nullopt;
  }
  return piece;
}

// Where a full buffer is cut: before a "\r" that may be the one before "\n",
// and before a sequence that the cut would split, so each piece can be
// checked as UTF-8 by itself.
std::size_t LineReader::piece_end() const {
  std::size_t end = buffer_.size();
  if (buffer_[end - 1] == '\r') return end - 1;
  std::size_t lead = end - 1;
  while (lead > start_ && end - lead < 4 && is_continuation(static_cast<unsigned char>(buffer_[lead]))) --lead;
  if (lead + sequence_length(static_cast<unsigned char>(buffer_[lead])) > end) return lead;
  return end;
}

bool LineReader::fill() {
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
  scanned_ -= start_;
  start_ = 0;
  std::size_t held = buffer_.size();
  std::size_t room = std::min(READ_BLOCK_BYTES, MAX_LINE_BYTES - held);
  // Grown by hand: the buffer's room must stay within the cap.
  if (buffer_.capacity() < held + room)
    buffer_.reserve(std::min(std::max(held + room, 2 * buffer_.capacity()), MAX_LINE_BYTES));
  buffer_.resize(held + room);
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + held, room);
    if (n < 0 && errno == EINTR) continue;
    buffer_.resize(held + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) return false;
    if (n == 0) at_end_ = true;
    return true;
  }
}

std::optional<ServerLine> LoggedLineReader::next() {
  std::optional<ServerLine> line;
  for (;;) {
    if (!lines_.piece_at_hand()) flush();
    auto piece = lines_.next();
    if (!piece) break;
    log_piece(*piece);
    if (!line) line = ServerLine{std::move(piece->text), piece->ends_line};
    if (piece->ends_line) {
      if (line->whole && acted_on_at_once_(line->text)) flush();
      return line;
    }
  }
  // The reading broke off inside a long line: close what the log holds of it.
  if (line) log_piece(LinePiece{{}, true});
  flush();
  return std::nullopt;
}

void LoggedLineReader::log_piece(const LinePiece& piece) {
  if (!log_ || !*log_) return;
  unwritten_ += piece.text;
  if (piece.ends_line) unwritten_ += '\n';
  if (unwritten_.size() >= LOG_WRITE_BYTES) flush();
}

void LoggedLineReader::flush() {
  if (unwritten_.empty()) return;
  append_log_piece(log_, unwritten_, false);
  unwritten_.clear();
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Server output is mostly ASCII: eight such bytes are passed at a time.
    std::uint64_t eight = 0;
    if (text.size() - pos >= sizeof eight) {
      std::memcpy(&eight, text.data() + pos, sizeof eight);
      if ((eight & 0x8080808080808080u) == 0) {
        pos += sizeof eight;
        continue;
      }
    }
    auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = sequence_length(lead);
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || pos + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return false;
    char32_t c = decode_at(text, pos, length);
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((length == 3 && c < 0x800) || (length == 4 && c < 0x10000) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
      return false;
    pos += length;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  // Only a whole, well-formed sequence counts as white space, so a text that
  // ends inside one is never read past its end.
  auto white_at = [&](std::size_t pos, std::size_t length) {
    auto sequence = text.substr(pos, length);
    return sequence.size() == length && is_valid_utf8(sequence) && is_white_space(decode_at(text, pos, length));
  };
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = sequence_length(static_cast<unsigned char>(text[begin]));
    if (!white_at(begin, length)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t lead = end - 1;
    while (lead > begin && is_continuation(static_cast<unsigned char>(text[lead]))) --lead;
    if (!white_at(lead, end - lead)) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

std::string readable_start(ServerLine line, std::size_t max_chars) {
  // No character is shorter than a byte.
  if (line.whole && line.text.size() <= max_chars) return std::move(line.text);
  std::size_t end = 0;
  for (std::size_t chars = 0; chars < max_chars && end < line.text.size(); ++chars)
    end += sequence_length(static_cast<unsigned char>(line.text[end]));
  end = std::min(end, line.text.size());
  if (end == line.text.size() && line.whole) return std::move(line.text);
  line.text.resize(end);
  return std::move(line.text) + "…";
}

}  // namespace korvella::desktop
