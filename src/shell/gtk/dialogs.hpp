#pragma once
// Native message dialogs (GtkMessageDialog) with the caller's button labels.
#include <functional>

#include "shell/dialog.hpp"
#include "shell/gtk/gtk_app.hpp"

namespace shell::gtk {

// Main thread: shows the dialog; done gets true only for the ok button, once.
void open_message_dialog(GtkApp& app, const MessageDialog& dialog, std::function<void(bool)> done);

// Another thread: shows the dialog on the main thread and waits for the answer.
[[nodiscard]] bool wait_for_message_dialog(GtkApp& app, const MessageDialog& dialog);

}  // namespace shell::gtk
