#pragma once
// URL parsing by the WHATWG URL Standard (basic URL parser, no base URL).
// This header must stay usable from clang 14 (the fuzzer build), so the core
// API does not use std::expected; parse() below adds it where available.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::url {

class Url {
 public:
  // The parsed components, already serialised. Filled by the parser.
  struct Parts {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialised: domain, IPv4, "[IPv6]", opaque or empty
    std::optional<std::uint16_t> port;  // none when absent or the scheme's default
    std::string path;  // "/a/b" or, when opaque_path, the opaque path
    bool opaque_path = false;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"
  };

  explicit Url(Parts parts);

  // Serialisations and component getters as the URL Standard's API defines them.
  [[nodiscard]] const std::string& href() const { return href_; }
  [[nodiscard]] std::string origin() const;    // "null" for opaque origins
  [[nodiscard]] std::string protocol() const;  // scheme + ":"
  [[nodiscard]] std::string scheme() const;    // without ":"
  [[nodiscard]] std::string username() const;
  [[nodiscard]] std::string password() const;
  [[nodiscard]] std::string host() const;      // host[:port]
  [[nodiscard]] std::string hostname() const;
  [[nodiscard]] std::string port() const;      // "" when absent or default
  [[nodiscard]] std::string pathname() const;
  [[nodiscard]] std::string search() const;    // "" or "?..."
  [[nodiscard]] std::string hash() const;      // "" or "#..."
  [[nodiscard]] bool has_host() const;         // the host is not null
  [[nodiscard]] bool opaque_origin() const;
  // Origins equal by the standard's rule (opaque origins equal nothing).
  [[nodiscard]] bool same_origin(const Url& other) const;

 private:
  struct TupleOrigin;
  [[nodiscard]] std::optional<TupleOrigin> tuple_origin() const;

  Parts parts_;
  std::string href_;
};

// Parses input as an absolute URL. On failure returns none and sets error to
// a short description in plain words (e.g. "invalid port number").
[[nodiscard]] std::optional<Url> parse(std::string_view input, std::string& error);

// The host parser's domain-to-ASCII step (UTS 46 as the standard configures it).
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// Percent-decodes bytes ("%41" -> "A"); malformed escapes stay as they are.
[[nodiscard]] std::string percent_decode(std::string_view input);

// Keeps ASCII letters, digits and "-._~" (RFC 3986's unreserved characters);
// every other byte becomes "%" and two upper-case hex digits.
[[nodiscard]] std::string percent_encode_unreserved(std::string_view input);

}  // namespace shell::url

#if defined(__cpp_lib_expected) || __has_include(<expected>)
#include <expected>
#if defined(__cpp_lib_expected)
namespace shell::url {
[[nodiscard]] inline std::expected<Url, std::string> parse(std::string_view input) {
  std::string error;
  auto url = parse(input, error);
  if (!url) return std::unexpected(std::move(error));
  return std::move(*url);
}
}  // namespace shell::url
#endif
#endif
