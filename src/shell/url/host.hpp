#pragma once
// The host parser: domains (through IDNA), IPv4, IPv6 and opaque hosts.
#include <optional>
#include <string>
#include <string_view>

namespace shell::url::detail {

// Returns the serialised host, or none with error set to the failure text.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, bool is_opaque,
                                                    std::string_view& error);

// Domain to ASCII with the failure text (the public domain_to_ascii drops it).
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict,
                                                         std::string_view& error);

[[nodiscard]] bool contains_forbidden_domain_code_point(std::string_view domain);

}  // namespace shell::url::detail
