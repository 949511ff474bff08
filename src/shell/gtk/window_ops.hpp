#pragma once
// Windows and their web views. Main thread only.
#include <string>

#include "shell/app_context.hpp"
#include "shell/gtk/gtk_app.hpp"

namespace shell::gtk {

// Creates the window from its settings, its web view showing the start
// address, and shows it.
Result<void> create_window(GtkApp& app, const WindowSettings& settings);

// The program's own load, which may also enter the local scheme.
void load_address(WindowRecord& record, const std::string& href);
void run_script(WindowRecord& record, const std::string& script);
void unminimize_window(WindowRecord& record);
void focus_window(WindowRecord& record);

// Places the window in the middle of its monitor where the windowing system
// lets a program place windows (X11); elsewhere the compositor decides.
void centre_when_mapped(GtkWindow* window);

// Refuses navigations into the local scheme that the program or a local page
// did not start, then asks every plugin's navigation hook.
void connect_navigation_hooks(GtkApp& app, WindowRecord& record);

}  // namespace shell::gtk
