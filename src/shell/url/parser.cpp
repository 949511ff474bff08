// The basic URL parser's state machine, for a text without a base URL and
// without a state override (so the relative states are never entered).
#include <vector>

#include "shell/text/text.hpp"
#include "shell/url/errors.hpp"
#include "shell/url/host.hpp"
#include "shell/url/percent.hpp"
#include "shell/url/scheme.hpp"
#include "shell/url/url.hpp"

namespace shell::url {
namespace {

using detail::append_encoded;
using detail::EncodeSet;

// at() returns bytes as 0 to 255, so -1 cannot clash with any input byte.
constexpr int EOF_CP = -1;

enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Only the first argument is case-folded, so the second must already be lower-case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

// Percent-encoded dots count too, so "%2E" and ".%2e" act like "." and ".." in end_path_segment.
bool is_single_dot(std::string_view segment) { return segment == "." || equals_ignoring_case(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
         equals_ignoring_case(segment, "%2e%2e");
}

// Accepts both "C:" and "c|"; the normalised form further down requires the colon.
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// The explicit length 0x21 keeps the leading NUL, so the view covers every byte from 0x00 to 0x20.
constexpr std::string_view C0_CONTROL_OR_SPACE = {
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x20",
    0x21};

// Leading and trailing C0 controls and spaces go, and so does every tab and
// newline; invalid UTF-8 becomes U+FFFD.
std::string prepare_input(std::string_view input) {
  std::string_view trimmed = text::trim(input, C0_CONTROL_OR_SPACE);
  std::string cleaned;
  cleaned.reserve(trimmed.size());
  for (char c : trimmed) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return text::to_valid_utf8(cleaned);
}

// The URL record while it is being parsed.
struct Record {
  std::string scheme, username, password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query, fragment;
};

// A list path gets a slash before each segment: ["a", "b"] gives "/a/b", [""] gives "/" and an
// empty list gives an empty path.
Url to_url(Record record) {
  Url::Parts parts{std::move(record.scheme), std::move(record.username), std::move(record.password),
                   std::move(record.host), record.port, {}, record.opaque_path.has_value(),
                   std::move(record.query), std::move(record.fragment)};
  if (record.opaque_path) {
    parts.path = std::move(*record.opaque_path);
  } else {
    for (const auto& segment : record.path) parts.path += "/" + segment;
  }
  return Url(std::move(parts));
}

class BasicParser {
 public:
  explicit BasicParser(std::string input) : input_(std::move(input)) {}

  // Each step handles the byte at pointer_, and then the loop advances. A state that decrements
  // pointer_ makes the next state see the same byte again. step runs once more at EOF so the last
  // buffer is flushed, and a state that steps back at EOF keeps the loop going for one more round.
  std::optional<Url> run(std::string& error) {
    while (true) {
      if (!step()) {
        error = error_;
        return std::nullopt;
      }
      if (c() == EOF_CP) break;
      ++pointer_;
    }
    return to_url(std::move(url_));
  }

 private:
  // Any index outside the input reads as EOF_CP.
  int at(std::ptrdiff_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= input_.size()) return EOF_CP;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(index)]);
  }
  int c() const { return at(pointer_); }
  int next() const { return at(pointer_ + 1); }
  // A backslash counts as a slash only for special schemes.
  bool is_slash(int ch) const { return ch == '/' || (special_ && ch == '\\'); }
  bool ends_authority(int ch) const { return ch == EOF_CP || ch == '?' || ch == '#' || is_slash(ch); }
  bool fail(std::string_view text) {
    error_ = text;
    return false;
  }

  bool step() {
    switch (state_) {
      case State::scheme_start: return scheme_start();
      case State::scheme: return scheme();
      case State::special_authority_slashes: return special_authority_slashes();
      case State::special_authority_ignore_slashes: return special_authority_ignore_slashes();
      case State::path_or_authority: return path_or_authority();
      case State::authority: return authority();
      case State::host: return host();
      case State::port: return port();
      case State::file: return file();
      case State::file_slash: return file_slash();
      case State::file_host: return file_host();
      case State::path_start: return path_start();
      case State::path: return path();
      case State::opaque_path: return opaque_path();
      case State::query: return query();
      case State::fragment: return fragment();
    }
    return false;
  }

  bool scheme_start() {
    // With no base URL, a text that does not start with a letter cannot be resolved as relative,
    // so it fails.
    if (!is_alpha(c())) return fail(errors::RELATIVE_WITHOUT_BASE);
    buffer_ += to_lower(c());
    state_ = State::scheme;
    return true;
  }

  bool scheme() {
    if (is_alpha(c()) || is_digit(c()) || c() == '+' || c() == '-' || c() == '.') {
      buffer_ += to_lower(c());
      return true;
    }
    // Scheme bytes are lower-cased as they are read, so "HTTP:" gives "http"; any other byte
    // before ':' fails.
    if (c() != ':') return fail(errors::RELATIVE_WITHOUT_BASE);
    url_.scheme = std::move(buffer_);
    buffer_.clear();
    special_ = detail::is_special_scheme(url_.scheme);
    if (url_.scheme == "file") {
      state_ = State::file;
    } else if (special_) {
      state_ = State::special_authority_slashes;
    } else if (next() == '/') {
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      // Anything else, as in "mailto:a@b", becomes an opaque path.
      url_.opaque_path.emplace();
      state_ = State::opaque_path;
    }
    return true;
  }

  bool special_authority_slashes() {
    state_ = State::special_authority_ignore_slashes;
    if (c() == '/' && next() == '/') ++pointer_;
    else --pointer_;
    return true;
  }

  bool special_authority_ignore_slashes() {
    if (c() != '/' && c() != '\\') {
      state_ = State::authority;
      --pointer_;
    }
    return true;
  }

  bool path_or_authority() {
    if (c() == '/') {
      state_ = State::authority;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  bool authority() {
    if (c() == '@') {
      take_credentials();
    } else if (ends_authority(c())) {
      if (at_sign_seen_ && buffer_.empty()) return fail(errors::EMPTY_HOST);
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
    } else {
      buffer_ += static_cast<char>(c());
    }
    return true;
  }

  // Everything before the last "@" is userinfo; an earlier "@" is data.
  void take_credentials() {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char ch : buffer_) {
      // Only the first ':' splits the username from the password; later colons are encoded as
      // data.
      if (ch == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password : url_.username, static_cast<unsigned char>(ch),
                     EncodeSet::userinfo);
    }
    buffer_.clear();
  }

  bool set_host(State next_state) {
    std::string_view error;
    // Non-special schemes get opaque hosts, which are not sent through IDNA.
    auto parsed = detail::parse_host(buffer_, !special_, error);
    if (!parsed) return fail(error);
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = next_state;
    return true;
  }

  bool host() {
    // Colons inside brackets belong to an IPv6 address, not to the port.
    if (c() == ':' && !inside_brackets_) {
      if (buffer_.empty()) return fail(errors::EMPTY_HOST);
      return set_host(State::port);
    }
    if (ends_authority(c())) {
      --pointer_;
      if (special_ && buffer_.empty()) return fail(errors::EMPTY_HOST);
      return set_host(State::path_start);
    }
    if (c() == '[') inside_brackets_ = true;
    if (c() == ']') inside_brackets_ = false;
    buffer_ += static_cast<char>(c());
    return true;
  }

  bool port() {
    if (is_digit(c())) {
      buffer_ += static_cast<char>(c());
      return true;
    }
    if (!ends_authority(c())) return fail(errors::INVALID_PORT);
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char digit : buffer_) {
        // The check after every digit keeps value far below the uint32 limit and makes "65536"
        // fail.
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        if (value > 65535) return fail(errors::INVALID_PORT);
      }
      auto port = static_cast<std::uint16_t>(value);
      if (detail::default_port(url_.scheme) == port) url_.port.reset();
      else url_.port = port;
      buffer_.clear();
    }
    state_ = State::path_start;
    --pointer_;
    return true;
  }

  bool file() {
    // A file URL always has a host, which stays empty unless file_host sets one.
    url_.host.emplace();
    return file_slash_or_path(State::file_slash);
  }

  bool file_slash() { return file_slash_or_path(State::file_host); }

  // Either slash counts for file URLs; anything else starts the path.
  bool file_slash_or_path(State on_slash) {
    if (c() == '/' || c() == '\\') {
      state_ = on_slash;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  bool file_host() {
    if (c() != EOF_CP && c() != '/' && c() != '\\' && c() != '?' && c() != '#') {
      buffer_ += static_cast<char>(c());
      return true;
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // Not a host but the path's drive letter: the path state takes the buffer.
      state_ = State::path;
      return true;
    }
    if (buffer_.empty()) {
      url_.host.emplace();
      state_ = State::path_start;
      return true;
    }
    if (!set_host(State::path_start)) return false;
    // localhost is stored as the empty host.
    if (url_.host == "localhost") url_.host.emplace();
    return true;
  }

  bool path_start() {
    if (special_) {
      state_ = State::path;
      // A special path consumes one leading slash or backslash; any other byte is reread by the
      // path state.
      if (c() != '/' && c() != '\\') --pointer_;
    } else if (enter_query_or_fragment()) {
      return true;
    } else if (c() != EOF_CP) {
      state_ = State::path;
      if (c() != '/') --pointer_;
    }
    return true;
  }

  bool path() {
    // Bytes are percent-encoded as they enter the segment. '%' is not in the path set, so "%2e"
    // stays readable by is_single_dot.
    if (c() != EOF_CP && !is_slash(c()) && c() != '?' && c() != '#') {
      append_encoded(buffer_, static_cast<unsigned char>(c()), EncodeSet::path);
      return true;
    }
    // The state stays path after a slash, so the next segment starts at once.
    end_path_segment();
    enter_query_or_fragment();
    return true;
  }

  // "?" starts the query and "#" the fragment; true when c was one of them.
  bool enter_query_or_fragment() {
    if (c() == '?') {
      url_.query.emplace();
      state_ = State::query;
      return true;
    }
    if (c() == '#') {
      url_.fragment.emplace();
      state_ = State::fragment;
      return true;
    }
    return false;
  }

  void end_path_segment() {
    bool slash = is_slash(c());
    // Dot segments pop or vanish, and an empty segment keeps a trailing slash when no slash
    // follows: "/a/.." gives "/" and "/a/../b" gives "/b".
    if (is_double_dot(buffer_)) {
      shorten_path();
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot(buffer_)) {
      if (!slash) url_.path.emplace_back();
    } else {
      // Only a file URL's first segment is normalised here, so "C|" becomes "C:".
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      url_.path.push_back(buffer_);
    }
    buffer_.clear();
  }

  // A file URL's drive letter is never removed by "..".
  void shorten_path() {
    auto& path = url_.path;
    if (url_.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  bool opaque_path() {
    if (enter_query_or_fragment()) return true;
    if (c() == ' ') {
      // A space before the query or fragment is encoded, so the path never
      // ends in a bare space that a later parse would strip.
      *url_.opaque_path += (next() == '?' || next() == '#') ? "%20" : " ";
    } else if (c() != EOF_CP) {
      // Only C0 controls and bytes above 0x7E are encoded here, so most punctuation stays as
      // typed.
      append_encoded(*url_.opaque_path, static_cast<unsigned char>(c()), EncodeSet::c0_control);
    }
    return true;
  }

  bool query() {
    if (c() == '#') {
      url_.fragment.emplace();
      state_ = State::fragment;
    } else if (c() != EOF_CP) {
      // Special schemes also encode the apostrophe.
      append_encoded(*url_.query, static_cast<unsigned char>(c()),
                     special_ ? EncodeSet::special_query : EncodeSet::query);
    }
    return true;
  }

  bool fragment() {
    // Everything up to the end belongs to the fragment, including a later '#', which the fragment
    // set leaves unencoded.
    if (c() != EOF_CP) append_encoded(*url_.fragment, static_cast<unsigned char>(c()), EncodeSet::fragment);
    return true;
  }

  std::string input_;
  std::ptrdiff_t pointer_ = 0;
  State state_ = State::scheme_start;
  // Scratch text handed between states. A state that has used it clears it, except where file_host
  // passes a drive letter on to the path state.
  std::string buffer_;
  bool special_ = false;
  // Stays set after the first '@', so take_credentials treats any later '@' as data.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  Record url_;
  // Points at one of the constant texts in errors; run copies it into the caller's string.
  std::string_view error_;
};

}  // namespace

// Cleans the input once, then runs a fresh parser over it. On failure, error receives the text and
// no URL is returned.
std::optional<Url> parse(std::string_view input, std::string& error) {
  return BasicParser(prepare_input(input)).run(error);
}

}  // namespace shell::url
