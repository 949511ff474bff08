#pragma once
// Percent-encode sets and percent-encoding of UTF-8 bytes.
#include <string>
#include <string_view>

namespace shell::url::detail {

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

[[nodiscard]] bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends byte to out, as "%XX" when it is in set. Bytes of multi-byte UTF-8
// sequences are all above U+007E and so in every set: encoding byte by byte
// equals encoding code point by code point.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);

[[nodiscard]] std::string percent_encode(std::string_view input, EncodeSet set);

}  // namespace shell::url::detail
