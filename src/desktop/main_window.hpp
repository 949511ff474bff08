#pragma once
// The one window "main" and the start page's status views.
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace korvella::desktop {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view START_PAGE_URL = "korvella://localhost/index.html";
inline constexpr std::string_view WINDOW_MISSING_TEXT = "Das Programmfenster fehlt.";

// The window and its web view; looked up anew by label every time.
struct MainWindow {
  std::string label;
};

[[nodiscard]] std::optional<MainWindow> main_window(shell::App& app);
shell::Result<void> navigate_main_window(shell::App& app, std::string_view address);
shell::Result<void> eval_in_main_window(shell::App& app, const MainWindow& window, std::string script);
// START_PAGE_URL + "#" + fragment; the result is dropped.
void show_status_page(shell::App& app, std::string_view fragment);
// Keeps ASCII letters, digits and "-._~"; every other UTF-8 byte becomes %XX.
[[nodiscard]] std::string percent_encode(std::string_view text);

}  // namespace korvella::desktop
