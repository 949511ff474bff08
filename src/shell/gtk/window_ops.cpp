/*
 * Carries out the program's own requests on an existing window record: loading an address, running
 * a script, unminimizing and focusing. Each asserts that it runs on the main thread.
 */
#include "shell/gtk/window_ops.hpp"

#include "shell/gtk/main_thread.hpp"

namespace shell::gtk {

void load_address(WindowRecord& record, const std::string& href) {
  assert_main_thread("load_address");
  // The gate learns of the address before the load starts, so the navigation this load causes may
  // enter the local scheme once.
  record.local_gate.program_asked(href);
  webkit_web_view_load_uri(record.view.get(), href.c_str());
}

void run_script(WindowRecord& record, const std::string& script) {
  assert_main_thread("run_script");
  // Nobody waits for the value, so no callback is given.
  webkit_web_view_evaluate_javascript(record.view.get(), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void unminimize_window(WindowRecord& record) {
  assert_main_thread("unminimize_window");
  gtk_window_unminimize(record.window.get());
}

void focus_window(WindowRecord& record) {
  assert_main_thread("focus_window");
  gtk_window_present(record.window.get());
}

}  // namespace shell::gtk
