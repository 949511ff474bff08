/*
 * Turns a URL's host text into its serialised form, reporting a failure text through the error
 * out-parameter. parse_host takes one of three routes. Text starting with '[' goes to the IPv6
 * parser and comes back bracketed. Non-special schemes get the opaque check and C0
 * percent-encoding. Everything else is percent-decoded, mapped to ASCII by domain_to_ascii, and
 * then read as IPv4 if its last label looks numeric.
 */
#include "shell/url/host.hpp"

#include "shell/text/text.hpp"
#include "shell/url/errors.hpp"
#include "shell/url/ip.hpp"
#include "shell/url/percent.hpp"
#include "shell/url/url.hpp"

namespace shell::url::detail {
namespace {

// The explicit length keeps the leading NUL in the view; built from the literal alone, the view
// would stop there.
constexpr std::string_view FORBIDDEN_HOST_CHARACTERS = {"\0\t\n\r #/:<>?@[\\]^|", 17};

bool is_forbidden_host_code_point(char c) {
  return FORBIDDEN_HOST_CHARACTERS.find(c) != std::string_view::npos;
}

std::optional<std::string> parse_ipv6_host(std::string_view input, std::string_view& error) {
  // The brackets are checked here and stripped before parse_ipv6, so "[::1]" parses "::1" and is
  // re-serialised inside brackets.
  if (input.size() < 2 || input.back() != ']') {
    error = errors::INVALID_IPV6;
    return std::nullopt;
  }
  auto address = parse_ipv6(input.substr(1, input.size() - 2));
  if (!address) {
    error = errors::INVALID_IPV6;
    return std::nullopt;
  }
  return "[" + serialize_ipv6(*address) + "]";
}

std::optional<std::string> parse_opaque_host(std::string_view input, std::string_view& error) {
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) {
      error = errors::INVALID_HOST_CHARACTER;
      return std::nullopt;
    }
  }
  return percent_encode(input, EncodeSet::c0_control);
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque, std::string_view& error) {
  if (!input.empty() && input.front() == '[') return parse_ipv6_host(input, error);
  if (is_opaque) return parse_opaque_host(input, error);
  // Percent-encoded bytes are decoded before IDNA, so "ex%41mple" reaches domain_to_ascii as
  // "exAmple".
  std::string domain = text::to_valid_utf8(url::percent_decode(input));
  auto ascii_domain = domain_to_ascii(domain, false, error);
  if (!ascii_domain) return std::nullopt;
  if (!ends_in_a_number(*ascii_domain)) return ascii_domain;
  auto address = parse_ipv4(*ascii_domain);
  if (!address) {
    error = errors::INVALID_IPV4;
    return std::nullopt;
  }
  return serialize_ipv4(*address);
}

bool contains_forbidden_domain_code_point(std::string_view domain) {
  for (char c : domain) {
    auto byte = static_cast<unsigned char>(c);
    // Adds C0 controls, DEL and '%' to the host set, so a '%' that survives decoding, as in
    // "a%2525", is refused.
    if (byte <= 0x1F || byte == '%' || byte == 0x7F || is_forbidden_host_code_point(c)) return true;
  }
  return false;
}

}  // namespace shell::url::detail
