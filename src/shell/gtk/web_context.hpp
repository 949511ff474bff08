#pragma once
#include "shell/gtk/gtk_app.hpp"

namespace shell::gtk {

// Serves the embedded files under the local scheme, registered as secure.
void register_local_scheme(GtkApp& app);

// Lets WebKit automation in, only when the program was started with the
// automation switch; the driver then controls the main window's web view.
void allow_automation_if_asked(GtkApp& app);

}  // namespace shell::gtk
