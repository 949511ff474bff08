#pragma once
#include <string>
#include <string_view>

namespace shell::url::detail {

// Decodes bytes as UTF-8 the way the Encoding Standard does (each invalid
// sequence becomes U+FFFD) and returns the result as UTF-8 again, so that the
// parser only ever sees well-formed text.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

[[nodiscard]] bool is_ascii(std::string_view text);

}  // namespace shell::url::detail
