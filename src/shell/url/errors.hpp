#pragma once
// The parser's failure texts. They reach the user as error texts, so they are
// short and plain.
#include <string_view>

namespace shell::url::errors {

inline constexpr std::string_view RELATIVE_WITHOUT_BASE = "relative URL without a base";
inline constexpr std::string_view EMPTY_HOST = "empty host";
inline constexpr std::string_view INVALID_PORT = "invalid port number";
inline constexpr std::string_view INVALID_IPV4 = "invalid IPv4 address";
inline constexpr std::string_view INVALID_IPV6 = "invalid IPv6 address";
inline constexpr std::string_view INVALID_IDN = "invalid international domain name";
inline constexpr std::string_view INVALID_DOMAIN_CHARACTER = "invalid domain character";
inline constexpr std::string_view INVALID_HOST_CHARACTER = "invalid host character";

}  // namespace shell::url::errors
