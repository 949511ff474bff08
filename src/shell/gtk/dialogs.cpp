/*
 * Shows modal message dialogs and reduces the user's choice to a bool. open_message_dialog builds
 * the dialog on the main thread and ties a heap-allocated Pending to its response signal. GLib
 * frees the Pending when that handler is disconnected, so done runs once, with true only for the
 * ok button. wait_for_message_dialog lets another thread take the same path through post_to_main
 * and block on a promise.
 */
#include "shell/gtk/dialogs.hpp"

#include <future>
#include <memory>

#include "shell/gtk/main_thread.hpp"

namespace shell::gtk {
namespace {

GtkMessageType message_type(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning: return GTK_MESSAGE_WARNING;
    case DialogKind::Error: return GTK_MESSAGE_ERROR;
    case DialogKind::Info: break;
  }
  // Info and any value outside the enumerators both get the info icon.
  return GTK_MESSAGE_INFO;
}

// Delivers the answer once: on the first response, or as "no" when the
// dialog goes away without one.
struct Pending {
  std::function<void(bool)> done;
  void answer(bool ok) {
    // exchange empties done before calling it, so any later answer does nothing.
    if (auto callback = std::exchange(done, nullptr)) callback(ok);
  }
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
  // Cancel, closing the window or pressing Escape all count as false. Destroying the dialog
  // disconnects the handler, and the answer(false) that drop_pending then makes is a no-op.
  static_cast<Pending*>(data)->answer(response == GTK_RESPONSE_OK);
  gtk_window_destroy(GTK_WINDOW(dialog));
}

void drop_pending(gpointer data, GClosure*) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // Delivers false when the dialog is destroyed without any response, for example with its parent
  // window.
  pending->answer(false);
}

GtkWindow* parent_window(GtkApp& app, const MessageDialog& dialog) {
  // With no parent named, or a label that has no window, the dialog is shown without a parent.
  if (!dialog.parent) return nullptr;
  auto* record = app.find_window(*dialog.parent);
  return record ? record->window.get() : nullptr;
}

}  // namespace

void open_message_dialog(GtkApp& app, const MessageDialog& dialog, std::function<void(bool)> done) {
  assert_main_thread("open_message_dialog");
  GtkWindow* parent = parent_window(app, dialog);
  // The dialog belongs to GTK's list of top-level windows until it is destroyed.
  GtkWidget* widget = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(dialog.kind), GTK_BUTTONS_NONE, "%s", dialog.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  if (dialog.cancel_label) gtk_dialog_add_button(GTK_DIALOG(widget), dialog.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  // OK is added after cancel and made the default response, so Enter accepts.
  gtk_dialog_add_button(GTK_DIALOG(widget), dialog.ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  auto pending = std::make_unique<Pending>(Pending{std::move(done)});
  // The released Pending now belongs to the signal connection; drop_pending deletes it.
  g_signal_connect_data(widget, "response", G_CALLBACK(&on_response), pending.release(), &drop_pending,
                        GConnectFlags{});
  gtk_window_present(GTK_WINDOW(widget));
}

bool wait_for_message_dialog(GtkApp& app, const MessageDialog& dialog) {
  assert_not_main_thread("wait_for_message_dialog");
  // The promise is shared between this frame and the posted task, so it stays alive whichever side
  // finishes first.
  auto answer = std::make_shared<std::promise<bool>>();
  auto result = answer->get_future();
  // dialog is captured by copy because the task runs later on the main thread.
  post_to_main([&app, dialog, answer] {
    open_message_dialog(app, dialog, [answer](bool ok) { answer->set_value(ok); });
  });
  return result.get();
}

}  // namespace shell::gtk
