#pragma once
#include <string_view>

#include "shell/app.hpp"

namespace korvella::desktop {

inline constexpr std::string_view SHOP_PLUGIN_NAME = "korvella-shop";
inline constexpr std::string_view SHOP_INIT_SCRIPT =
    "window.__KORVELLA_DESKTOP__ = Object.freeze({ shopImBrowser: true });";
inline constexpr std::string_view SHOP_LINK_PREFIX = "/grosshandel/start/";

// True when the text holds a byte outside A-Z a-z 0-9 "-" "_".
[[nodiscard]] bool has_non_token_char(std::string_view text);

// Sends shop links of the current page's origin to the browser and refuses
// them in the window; allows every other navigation.
bool on_shop_navigation(shell::App& app, std::string_view webview_label, const shell::url::Url& target);

}  // namespace korvella::desktop
