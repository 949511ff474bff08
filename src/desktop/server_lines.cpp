#include "desktop/server_lines.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace korvella::desktop {
namespace {

constexpr std::size_t READ_BLOCK_BYTES = 64 * 1024;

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

char32_t decode_at(std::string_view text, std::size_t pos, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  if (length == 1) return byte(0);
  char32_t c = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

}  // namespace

std::optional<std::string> LineReader::next() {
  while (!done_) {
    auto newline = buffer_.find('\n', scanned_);
    if (newline != std::string::npos) return take_line(newline, newline + 1);
    scanned_ = buffer_.size();
    if (at_end_) {
      done_ = true;
      if (start_ < buffer_.size()) return take_line(buffer_.size(), buffer_.size());
      return std::nullopt;
    }
    if (!fill()) done_ = broken_ = true;
  }
  return std::nullopt;
}

std::optional<std::string> LineReader::take_line(std::size_t end, std::size_t next_start) {
  bool ended_by_newline = next_start > end;
  std::string line = buffer_.substr(start_, end - start_);
  start_ = scanned_ = next_start;
  if (ended_by_newline && !line.empty() && line.back() == '\r') line.pop_back();
  if (!is_valid_utf8(line)) {
    done_ = broken_ = true;
    return std::nullopt;
  }
  return line;
}

bool LineReader::fill() {
  buffer_.erase(0, start_);
  scanned_ -= start_;
  start_ = 0;
  std::array<char, READ_BLOCK_BYTES> block;
  for (;;) {
    ssize_t n = ::read(fd_, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) at_end_ = true;
    buffer_.append(block.data(), static_cast<std::size_t>(n));
    return true;
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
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
    while (lead > begin && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    if (!white_at(lead, end - lead)) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

}  // namespace korvella::desktop
