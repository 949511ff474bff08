#pragma once
// Native message dialogs (GtkMessageDialog) with the caller's button labels.
#include <functional>

#include <nlohmann/json.hpp>

#include "shell/dialog.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/page_call.hpp"

namespace shell::gtk {

// Main thread: shows the dialog; done gets true only for the ok button, once.
void open_message_dialog(GtkApp& app, const MessageDialog& dialog, std::function<void(bool)> done);

// Another thread: shows the dialog on the main thread and waits for the answer.
[[nodiscard]] bool wait_for_message_dialog(GtkApp& app, const MessageDialog& dialog);

// The page command "dialog|message": {message, title?, kind?, okLabel?,
// cancelLabel?}, over the calling window; answers true or false.
void open_page_dialog(GtkApp& app, WindowRecord& window, const nlohmann::json& args, Answer answer);

}  // namespace shell::gtk
