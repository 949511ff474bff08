#include "shell/url/utf8.hpp"

namespace shell::url::detail {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// How many continuation bytes a lead byte announces and the range its first
// continuation byte must fall in (this rules out overlong forms, surrogates
// and code points above U+10FFFF). needed == -1: not a lead byte.
struct Lead {
  int needed;
  unsigned char lower, upper;
};

Lead lead_of(unsigned char byte) {
  if (byte <= 0x7F) return {0, 0x80, 0xBF};
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    Lead lead = lead_of(static_cast<unsigned char>(bytes[i]));
    if (lead.needed < 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    std::size_t seen = 0;
    bool broken = false;
    while (seen < static_cast<std::size_t>(lead.needed)) {
      std::size_t at = i + 1 + seen;
      if (at >= bytes.size()) {
        broken = true;
        break;
      }
      auto byte = static_cast<unsigned char>(bytes[at]);
      unsigned char lower = seen == 0 ? lead.lower : 0x80;
      unsigned char upper = seen == 0 ? lead.upper : 0xBF;
      if (byte < lower || byte > upper) {
        broken = true;
        break;
      }
      ++seen;
    }
    if (broken) {
      // The offending byte starts over as a lead byte of its own.
      out += REPLACEMENT;
      i += 1 + seen;
      continue;
    }
    out.append(bytes.substr(i, 1 + seen));
    i += 1 + seen;
  }
  return out;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

}  // namespace shell::url::detail
