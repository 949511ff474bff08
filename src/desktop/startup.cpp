/*
 * Builds the shell application. It registers single-instance handling, the updater, dialogs, the
 * shop plugin, the two shared states, the page commands and setup, and it supplies the handlers
 * for a second launch and for the run's exit event.
 */
#include "desktop/startup.hpp"

#include "desktop/main_window.hpp"
#include "desktop/page_commands.hpp"
#include "desktop/server_stop.hpp"
#include "desktop/setup.hpp"
#include "desktop/shop_hook.hpp"
#include "desktop/state.hpp"
#include "update/update_install.hpp"
#include "update/update_state.hpp"

namespace korvella::desktop {

shell::Builder make_builder() {
  shell::Builder builder;
  builder.single_instance(&on_second_instance)
      .updater()
      .dialogs()
      .plugin(shell::Plugin{std::string(SHOP_PLUGIN_NAME), std::string(SHOP_INIT_SCRIPT), &on_shop_navigation})
      .manage_shared(make_app_state())
      .manage_shared(std::make_shared<update::Updates>())
      .invoke_handler(&invoke_commands)
      .setup(&setup_app);
  return builder;
}

// The ready hook hands a server's ready line to the update code, which may show a parked update
// instead of navigating there.
std::shared_ptr<AppState> make_app_state() { return std::make_shared<AppState>(&update::offer_parked_update); }

void on_second_instance(shell::App& app, std::vector<std::string>, std::string) {
  auto window = main_window(app);
  // Without a main window, a second launch does nothing; its arguments and working folder are
  // ignored.
  if (!window) return;
  (void)app.unminimize(window->label);
  (void)app.focus(window->label);
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  // Only the Exit event stops the server; stop_server returns once the child has ended.
  if (event.kind == shell::RunEvent::Kind::Exit) stop_server(app);
}

}  // namespace korvella::desktop
