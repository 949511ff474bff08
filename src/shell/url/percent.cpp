/*
 * Percent-encodes and percent-decodes bytes for the URL parser. Each EncodeSet becomes a 256-entry
 * table built at compile time, marking every byte below 0x20 or above 0x7E plus that set's extras.
 * append_encoded consults a table one byte at a time, and percent_encode loops it over a string.
 * percent_encode_unreserved and percent_decode work without the tables.
 */
#include "shell/url/percent.hpp"

#include <array>

#include "shell/url/url.hpp"

namespace shell::url {
namespace detail {
namespace {

constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";

// Each set adds its own characters to the one before it in the standard.
constexpr std::string_view extra_characters(EncodeSet set) {
  switch (set) {
    case EncodeSet::c0_control: return "";
    case EncodeSet::fragment: return " \"<>`";
    case EncodeSet::query: return " \"#<>";
    case EncodeSet::special_query: return " \"#<>'";
    case EncodeSet::path: return " \"#<>?^`{}";
    case EncodeSet::userinfo: return " \"#<>?^`{}/:;=@[\\]|";
  }
  return "";
}

using Table = std::array<bool, 256>;

constexpr Table make_table(EncodeSet set) {
  Table table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = byte < 0x20 || byte > 0x7E;
  for (char c : extra_characters(set)) table[static_cast<unsigned char>(c)] = true;
  return table;
}

// The array is indexed by each enumerator's integer value, so its order must follow the order in
// which EncodeSet declares its members.
constexpr std::array<Table, 6> TABLES = {
    make_table(EncodeSet::c0_control), make_table(EncodeSet::fragment), make_table(EncodeSet::query),
    make_table(EncodeSet::special_query), make_table(EncodeSet::path), make_table(EncodeSet::userinfo)};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return TABLES[static_cast<std::size_t>(set)][byte]; }

void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (!in_encode_set(byte, set)) {
    out += static_cast<char>(byte);
    return;
  }
  out += '%';
  // Upper-case hex, so a space in the path set becomes "%20" and byte 0xE9 becomes "%E9".
  out += HEX_DIGITS[byte >> 4];
  out += HEX_DIGITS[byte & 0x0F];
}

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) append_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

}  // namespace detail

std::string percent_encode_unreserved(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (unsigned char byte : input) {
    // Only these bytes pass unchanged. Every other byte, including each byte of a multi-byte UTF-8
    // character, is encoded, so "a b" gives "a%20b".
    bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += static_cast<char>(byte);
    } else {
      out += '%';
      out += detail::HEX_DIGITS[byte >> 4];
      out += detail::HEX_DIGITS[byte & 0x0F];
    }
  }
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Two characters must follow the '%'. A '%' near the end or before non-hex, as in "%4" or
    // "%zz", is copied as it stands.
    if (input[i] == '%' && i + 2 < input.size()) {
      int high = detail::hex_value(input[i + 1]);
      int low = detail::hex_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        // Any byte can come out, including NUL or invalid UTF-8; parse_host passes the result
        // through text::to_valid_utf8.
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += input[i];
  }
  return out;
}

}  // namespace shell::url
