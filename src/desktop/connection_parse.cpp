// The strict reading of verbindung.json. A hand-written scanner rather than a
// general JSON library: the file must be accepted exactly when it is one
// RFC 8259 value (no byte-order mark, numbers of any size in skipped members)
// and a repeated "server" key must be seen, which libraries fold or refuse
// differently.
#include <cstdint>
#include <vector>

#include "desktop/connection.hpp"
#include "shell/text/text.hpp"

namespace korvella::desktop {
namespace {

// A JSON string as text. lone_surrogate: an escape named half a surrogate
// pair; well-formed JSON, but no text (it is kept in the 3-byte form).
struct JsonText {
  std::string text;
  bool lone_surrogate = false;
};

// "server" as read: none for null.
using ServerValue = std::optional<std::string>;

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }
  [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }
  [[nodiscard]] int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]); }
  bool eat(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++pos_;
    return true;
  }

  std::optional<JsonText> string() {
    if (!eat('"')) return std::nullopt;
    JsonText out;
    while (!at_end()) {
      auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return out;
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        out.text += static_cast<char>(c);
      } else if (!escape(out)) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Any well-formed value; nesting is tracked on a stack of our own, so a
  // deeply nested file cannot exhaust the call stack.
  bool skip_value() {
    std::vector<char> open;  // '{' or '['
    for (;;) {
      skip_space();
      bool closed_at_once = false;
      if (eat('{')) {
        skip_space();
        if (eat('}')) {
          closed_at_once = true;
        } else {
          open.push_back('{');
          if (!member_key()) return false;
          continue;
        }
      } else if (eat('[')) {
        skip_space();
        if (eat(']')) {
          closed_at_once = true;
        } else {
          open.push_back('[');
          continue;
        }
      }
      if (!closed_at_once && !scalar()) return false;
      // After a value: a comma continues the innermost container, a closing
      // bracket ends it.
      for (;;) {
        if (open.empty()) return true;
        skip_space();
        if (eat(',')) {
          if (open.back() == '{' && !member_key()) return false;
          break;
        }
        if (!eat(open.back() == '{' ? '}' : ']')) return false;
        open.pop_back();
      }
    }
  }

  // A string or null; anything else is an error.
  std::optional<ServerValue> server_value() {
    if (literal("null")) return ServerValue{};
    auto text = string();
    if (!text || text->lone_surrogate) return std::nullopt;
    return ServerValue{std::move(text->text)};
  }

  std::optional<Connection> server_object() {
    if (!eat('{')) return std::nullopt;
    Connection connection;
    bool seen = false;
    skip_space();
    if (eat('}')) return connection;
    for (;;) {
      skip_space();
      auto key = string();
      if (!key) return std::nullopt;
      skip_space();
      if (!eat(':')) return std::nullopt;
      skip_space();
      if (!key->lone_surrogate && key->text == "server") {
        if (seen) return std::nullopt;
        seen = true;
        auto value = server_value();
        if (!value) return std::nullopt;
        connection.server = std::move(*value);
      } else if (!skip_value()) {
        return std::nullopt;
      }
      skip_space();
      if (eat('}')) return connection;
      if (!eat(',')) return std::nullopt;
    }
  }

  // Exactly one element, a string or null.
  std::optional<Connection> server_array() {
    if (!eat('[')) return std::nullopt;
    skip_space();
    auto value = server_value();
    if (!value) return std::nullopt;
    skip_space();
    if (!eat(']')) return std::nullopt;
    return Connection{std::move(*value)};
  }

 private:
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool digits() {
    std::size_t start = pos_;
    while (peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  bool number() {
    eat('-');
    if (!eat('0') && !(peek() >= '1' && peek() <= '9' && digits())) return false;
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool scalar() {
    if (peek() == '"') return string().has_value();
    if (literal("true") || literal("false") || literal("null")) return true;
    return number();
  }

  bool member_key() {
    skip_space();
    if (!string()) return false;
    skip_space();
    return eat(':');
  }

  std::optional<std::uint32_t> hex4() {
    if (text_.size() - pos_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return std::nullopt;
    }
    return value;
  }

  // After a backslash.
  bool escape(JsonText& out) {
    if (at_end()) return false;
    char c = text_[pos_++];
    switch (c) {
      case '"': case '\\': case '/': out.text += c; return true;
      case 'b': out.text += '\b'; return true;
      case 'f': out.text += '\f'; return true;
      case 'n': out.text += '\n'; return true;
      case 'r': out.text += '\r'; return true;
      case 't': out.text += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    auto code = hex4();
    if (!code) return false;
    if (*code >= 0xD800 && *code <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      std::size_t after_high = pos_;
      pos_ += 2;
      auto low = hex4();
      if (!low) return false;
      if (*low >= 0xDC00 && *low <= 0xDFFF) {
        shell::text::append_utf8(out.text, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
        return true;
      }
      pos_ = after_high;  // the next escape stands on its own
    }
    if (*code >= 0xD800 && *code <= 0xDFFF) out.lone_surrogate = true;
    shell::text::append_utf8(out.text, *code);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<Connection> parse_connection_text(std::string_view text) {
  if (!shell::text::is_valid_utf8(text)) return std::nullopt;
  Scanner scanner(text);
  scanner.skip_space();
  std::optional<Connection> connection;
  if (scanner.peek() == '{') connection = scanner.server_object();
  else if (scanner.peek() == '[') connection = scanner.server_array();
  if (!connection) return std::nullopt;
  scanner.skip_space();
  if (!scanner.at_end()) return std::nullopt;
  return connection;
}

}  // namespace korvella::desktop
