/*
 * Decodes UTF-8 one sequence at a time from a table of lead bytes and the range each one allows
 * for its first continuation byte. Validation, repair to U+FFFD and white-space trimming are all
 * built on decode_utf8. A flaw's length stops before the byte that broke it, so the next call
 * reads that byte as a fresh lead.
 */
#include "shell/text/text.hpp"

#include <cstdint>
#include <cstring>

namespace shell::text {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// How many continuation bytes a lead byte announces and the range its first
// continuation byte must fall in (this rules out overlong forms, surrogates
// and code points above U+10FFFF). needed < 0: not a lead byte.
struct Lead {
  int needed;
  unsigned char lower, upper;
};

Lead lead_of(unsigned char byte) {
  // ASCII needs no continuation, so its range is never read.
  if (byte <= 0x7F) return {0, 0x80, 0xBF};
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  // Reached for 0x80-0xBF (stray continuations), 0xC0 and 0xC1 (always overlong) and 0xF5-0xFF.
  return {-1, 0, 0};
}

}  // namespace

Utf8Sequence decode_utf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  auto first = static_cast<unsigned char>(bytes[0]);
  Lead lead = lead_of(first);
  if (lead.needed < 0) return {0, 1, false};
  // The lead keeps only its payload bits: the mask is 0x1F for one continuation, 0x0F for two and
  // 0x07 for three. Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  char32_t code = lead.needed == 0 ? first : first & (0x3F >> lead.needed);
  std::size_t length = 1;
  for (int seen = 0; seen < lead.needed; ++seen, ++length) {
    // The offending byte is not part of the flaw: it starts over as a lead.
    if (length == bytes.size()) return {0, length, false};
    auto byte = static_cast<unsigned char>(bytes[length]);
    // Only the first continuation byte has a narrowed range; each later one may be any of
    // 0x80-0xBF.
    unsigned char lower = seen == 0 ? lead.lower : 0x80;
    unsigned char upper = seen == 0 ? lead.upper : 0xBF;
    if (byte < lower || byte > upper) return {0, length, false};
    code = (code << 6) | (byte & 0x3F);
  }
  return {code, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    // Most text is ASCII: eight such bytes are passed at a time.
    std::uint64_t eight = 0;
    if (bytes.size() >= sizeof eight) {
      std::memcpy(&eight, bytes.data(), sizeof eight);
      // No byte of the eight has its high bit set, so all are ASCII. memcpy reads them without an
      // unaligned load.
      if ((eight & 0x8080808080808080u) == 0) {
        bytes.remove_prefix(sizeof eight);
        continue;
      }
    }
    auto sequence = decode_utf8(bytes);
    if (!sequence.well_formed) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    auto sequence = decode_utf8(bytes);
    // One U+FFFD per flaw. Example: E2 82 41 gives U+FFFD and then "A", because the flaw is the
    // two bytes E2 82.
    if (sequence.well_formed) out.append(bytes.substr(0, sequence.length));
    else out += REPLACEMENT;
    bytes.remove_prefix(sequence.length);
  }
  return out;
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Example: 0xC1 gives 2 and 0xF8 gives 4, though decode_utf8 rejects both as leads; 0x80-0xBF give
// 1.
std::size_t announced_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool is_ascii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  for (;;) {
    auto first = decode_utf8(text);
    if (!first.well_formed || !is_white_space(first.code)) break;
    text.remove_prefix(first.length);
  }
  while (!text.empty()) {
    // The last sequence's lead: at most three continuation bytes back.
    std::size_t lead = text.size() - 1;
    while (lead > 0 && text.size() - lead < 4 && is_continuation(static_cast<unsigned char>(text[lead]))) --lead;
    auto last = decode_utf8(text.substr(lead));
    // The decoded sequence must reach exactly the end of the text. A shorter one means trailing
    // bytes that form no single sequence, so trimming stops there.
    if (!last.well_formed || last.length != text.size() - lead || !is_white_space(last.code)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

std::string_view trim(std::string_view text, std::string_view set) {
  auto first = text.find_first_not_of(set);
  // Also empty when every byte is in set.
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot return npos here, because at least one byte lies outside set.
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

}  // namespace shell::text
