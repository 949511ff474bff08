#include "desktop/shop_hook.hpp"

#include <cstdio>

#include "desktop/system_open.hpp"

namespace korvella::desktop {
namespace {

bool is_token_byte(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '_';
}

// A shop link: a token right behind the prefix, and nothing else in the path.
bool is_shop_path(std::string_view path) {
  if (!path.starts_with(SHOP_LINK_PREFIX) || path.size() == SHOP_LINK_PREFIX.size()) return false;
  return !has_non_token_char(path.substr(SHOP_LINK_PREFIX.size()));
}

void open_in_browser(const shell::url::Url& target) {
  auto started = start_system_open(target.href());
  if (!started) {
    // One write, so the line is not torn by other output.
    auto line = "Browser ließ sich nicht öffnen: " + started.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

}  // namespace

bool has_non_token_char(std::string_view text) {
  for (unsigned char byte : text) {
    if (!is_token_byte(byte)) return true;
  }
  return false;
}

bool on_shop_navigation(shell::App& app, std::string_view webview_label, const shell::url::Url& target) {
  auto current_text = app.current_url(webview_label);
  if (!current_text) return true;
  auto current = shell::url::parse(*current_text);
  if (!current) return true;
  auto scheme = target.scheme();
  if (scheme != "http" && scheme != "https") return true;
  if (!target.same_origin(*current)) return true;
  if (!is_shop_path(target.pathname())) return true;
  open_in_browser(target);
  return false;
}

}  // namespace korvella::desktop
