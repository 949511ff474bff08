#pragma once
// Strict standard Base64 (RFC 4648 alphabet with "+" and "/", padded).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace shell::updater {

// None unless the whole text is valid: correct padding, no other character
// (white space included), and zero bits where the last character carries none.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}  // namespace shell::updater
