/*
 * Builds a Url from already serialised Parts and answers the component getters and origin queries
 * from those parts. The href is computed once, at construction. The origin getters all go through
 * tuple_origin, which builds a (scheme, host, port) tuple only for http, https, ws, wss and ftp. A
 * blob URL reuses the tuple of the http(s) URL in its path, which is parsed again on each call,
 * and every other scheme yields the opaque origin.
 */
#include "shell/url/url.hpp"

namespace shell::url {

// Compares scheme, host and port member by member; an absent port equals only another absent port.
struct Url::TupleOrigin {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  bool operator==(const TupleOrigin&) const = default;
};

namespace {

std::string serialize(const Url::Parts& parts) {
  std::string out = parts.scheme + ":";
  if (parts.host) {
    out += "//";
    if (!parts.username.empty() || !parts.password.empty()) {
      out += parts.username;
      if (!parts.password.empty()) out += ":" + parts.password;
      out += "@";
    }
    out += *parts.host;
    if (parts.port) out += ":" + std::to_string(*parts.port);
  } else if (!parts.opaque_path && parts.path.starts_with("//")) {
    // Keeps an empty first segment from being read back as a host.
    out += "/.";
  }
  out += parts.path;
  // A present but empty query still writes a lone "?", so it survives in href even though search()
  // returns "".
  if (parts.query) out += "?" + *parts.query;
  if (parts.fragment) out += "#" + *parts.fragment;
  return out;
}

// Only these five schemes carry a tuple origin directly.
bool has_tuple_origin_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

}  // namespace

// parts_ is declared before href_, so it is already moved in when serialize reads it.
Url::Url(Parts parts) : parts_(std::move(parts)), href_(serialize(parts_)) {}

std::optional<Url::TupleOrigin> Url::tuple_origin() const {
  // A missing host becomes the empty string in the tuple.
  if (has_tuple_origin_scheme(parts_.scheme)) return TupleOrigin{parts_.scheme, parts_.host.value_or(""), parts_.port};
  if (parts_.scheme == "blob") {
    // A blob URL has the origin of the URL it wraps, when that is http(s).
    std::string ignored;
    // The parse error text is discarded; a failed parse falls through to the opaque origin.
    auto inner = parse(pathname(), ignored);
    if (inner && (inner->parts_.scheme == "http" || inner->parts_.scheme == "https")) return inner->tuple_origin();
  }
  return std::nullopt;  // file and every other scheme: an opaque origin
}

std::string Url::origin() const {
  auto tuple = tuple_origin();
  if (!tuple) return "null";
  std::string out = tuple->scheme + "://" + tuple->host;
  if (tuple->port) out += ":" + std::to_string(*tuple->port);
  return out;
}

bool Url::opaque_origin() const { return !tuple_origin().has_value(); }

bool Url::same_origin(const Url& other) const {
  auto mine = tuple_origin();
  // Requiring mine to exist keeps two opaque origins unequal, although two empty optionals would
  // compare equal.
  return mine && mine == other.tuple_origin();
}

std::string Url::protocol() const { return parts_.scheme + ":"; }
std::string Url::scheme() const { return parts_.scheme; }
std::string Url::username() const { return parts_.username; }
std::string Url::password() const { return parts_.password; }

// Example: host "h" with port 8080 gives "h:8080", without a port just "h".
std::string Url::host() const {
  if (!parts_.host) return "";
  if (!parts_.port) return *parts_.host;
  return *parts_.host + ":" + std::to_string(*parts_.port);
}

std::string Url::hostname() const { return parts_.host.value_or(""); }
std::string Url::port() const { return parts_.port ? std::to_string(*parts_.port) : ""; }
std::string Url::pathname() const { return parts_.path; }

std::string Url::search() const {
  if (!parts_.query || parts_.query->empty()) return "";
  return "?" + *parts_.query;
}

std::string Url::hash() const {
  if (!parts_.fragment || parts_.fragment->empty()) return "";
  return "#" + *parts_.fragment;
}

bool Url::has_host() const { return parts_.host.has_value(); }

}  // namespace shell::url
