#pragma once
// UTF-8, the Unicode White_Space property and trimming: the one place the
// program reads text at the level of bytes and code points. Plain C++20, as
// the fuzzer's compiler builds it too.
#include <cstddef>
#include <string>
#include <string_view>

namespace shell::text {

// The sequence at the start of some bytes, read strictly: no overlong forms,
// no surrogates, nothing above U+10FFFF, and nothing cut off by the end.
// A flaw's length counts the lead byte and the continuation bytes that
// fitted (the Encoding Standard's rule), so each flaw can stand as one U+FFFD.
struct Utf8Sequence {
  char32_t code = 0;  // 0 for a flaw
  std::size_t length = 0;  // 0 only for empty bytes
  bool well_formed = false;
};
[[nodiscard]] Utf8Sequence decode_utf8(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Every flaw becomes U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// A surrogate gets its three-byte form, which is no valid UTF-8: the caller
// decides whether that is text.
void append_utf8(std::string& out, char32_t code);

[[nodiscard]] constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length a lead byte announces by its high bits alone (1 for ASCII and
// for a byte that leads nothing); whether the sequence is well-formed is
// decode_utf8's to say.
[[nodiscard]] std::size_t announced_length(unsigned char lead);

[[nodiscard]] bool is_ascii(std::string_view bytes);

// Code points with the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t code);

// Removes Unicode white space at both ends. Only a whole, well-formed
// sequence counts, so text that is not valid UTF-8 is trimmed only up to its
// first flaw from either end and never read past its bounds.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// Removes every byte that is in set from both ends.
[[nodiscard]] std::string_view trim(std::string_view text, std::string_view set);

// White space as the C library's isspace sees it in the "C" locale.
inline constexpr std::string_view C_SPACE = " \t\n\v\f\r";

}  // namespace shell::text
