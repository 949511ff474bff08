/*
 * Reaches the window labelled "main" by looking up its label each time rather than holding it.
 * Through that label it navigates the window, evaluates scripts in it and shows start page status
 * views chosen by URL fragment.
 */
#include "desktop/main_window.hpp"

namespace korvella::desktop {

std::optional<MainWindow> main_window(shell::App& app) {
  // A closed or missing window gives none, and navigate_main_window then fails with
  // WINDOW_MISSING_TEXT.
  if (!app.window_exists(MAIN_WINDOW_LABEL)) return std::nullopt;
  return MainWindow{std::string(MAIN_WINDOW_LABEL)};
}

shell::Result<void> navigate_main_window(shell::App& app, std::string_view address) {
  auto window = main_window(app);
  if (!window) return std::unexpected(std::string(WINDOW_MISSING_TEXT));
  auto target = shell::url::parse(address);
  if (!target) return std::unexpected(target.error());
  return app.navigate(window->label, *target);
}

shell::Result<void> eval_in_main_window(shell::App& app, const MainWindow& window, std::string script) {
  return app.eval(window.label, std::move(script));
}

void show_status_page(shell::App& app, std::string_view fragment) {
  std::string address(START_PAGE_URL);
  address += '#';
  address += fragment;
  (void)navigate_main_window(app, address);
}

std::string percent_encode(std::string_view text) { return shell::url::percent_encode_unreserved(text); }

}  // namespace korvella::desktop
