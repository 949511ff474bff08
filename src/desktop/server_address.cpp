#include "desktop/server_address.hpp"

#include "config/settings.hpp"

namespace korvella::desktop {
namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the well-formed UTF-8 sequence at the start of text, with its
// code point; 0 when the bytes there are no character.
std::size_t decode_utf8(std::string_view text, char32_t& code) {
  if (text.empty()) return 0;
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || length > text.size()) return 0;
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  return length;
}

std::string_view trim_unicode_space(std::string_view text) {
  char32_t code = 0;
  for (std::size_t length; (length = decode_utf8(text, code)) && is_unicode_space(code);) text.remove_prefix(length);
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto last = text.substr(start);
    if (decode_utf8(last, code) != last.size() || !is_unicode_space(code)) break;
    text.remove_suffix(last.size());
  }
  return text;
}

}  // namespace

std::string incomplete_address_text() {
  auto example = shell::url::parse(config::EXAMPLE_SERVER_URL);
  std::string host = example ? example->hostname() : std::string(config::EXAMPLE_SERVER_URL);
  return "Bitte eine vollständige Adresse angeben, z. B. https://" + host;
}

std::optional<std::string> normalise_server_address(std::optional<std::string> server) {
  if (!server) return std::nullopt;
  auto text = trim_unicode_space(*server);
  while (text.ends_with('/')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

shell::Result<void> validate_server_address(std::string_view address) {
  auto url = shell::url::parse(address);
  if (!url) return std::unexpected(incomplete_address_text());
  auto host = url->hostname();
  if (host == "127.0.0.1" || host == "localhost") return {};
  if (url->scheme() != "https") return std::unexpected(std::string(HTTPS_ADDRESS_TEXT));
  return {};
}

}  // namespace korvella::desktop
