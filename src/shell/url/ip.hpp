#pragma once
// IPv4 and IPv6 address parsers and serialisers of the URL Standard.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::url::detail {

// One part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x").
// Values beyond 32 bits saturate, so callers see them as out of range.
[[nodiscard]] std::optional<std::uint64_t> parse_ipv4_number(std::string_view input);

// The host parser's test that decides whether a domain is read as IPv4.
[[nodiscard]] bool ends_in_a_number(std::string_view domain);

[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view input);
[[nodiscard]] std::string serialize_ipv4(std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;

[[nodiscard]] std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// Without the brackets.
[[nodiscard]] std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace shell::url::detail
