/*
 * Gives each window its own edit and fullscreen actions, added to the window as a GActionMap so a
 * menu can activate them for that window alone. Each edit action carries a heap EditTarget holding
 * the window's web view and a WebKit editing command; the signal connection owns that object and
 * frees it when the connection goes. The fullscreen action looks its window up by label each time
 * it runs. Must run on the main thread.
 */
#include <array>
#include <memory>

#include "shell/gtk/labelled_signal.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/menu_model.hpp"
#include "shell/gtk/gtk_app.hpp"

namespace shell::gtk {
namespace {

struct EditAction {
  const char* action;
  const char* command;
};
constexpr std::array<EditAction, 6> EDIT_ACTIONS{{
    {"edit-undo", WEBKIT_EDITING_COMMAND_UNDO},
    {"edit-redo", WEBKIT_EDITING_COMMAND_REDO},
    {"edit-cut", WEBKIT_EDITING_COMMAND_CUT},
    {"edit-copy", WEBKIT_EDITING_COMMAND_COPY},
    {"edit-paste", WEBKIT_EDITING_COMMAND_PASTE},
    {"edit-select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
}};

struct EditTarget {
  GObjectPtr<WebKitWebView> view;
  const char* command;
};

void on_edit(GSimpleAction*, GVariant*, EditTarget* target) {
  webkit_web_view_execute_editing_command(target->view.get(), target->command);
}

// Runs when the connection is destroyed; the temporary unique_ptr deletes the EditTarget released
// in add_window_actions.
void drop_edit_target(gpointer data, GClosure*) { std::unique_ptr<EditTarget>(static_cast<EditTarget*>(data)); }

void on_fullscreen(GSimpleAction*, GVariant*, Labelled* data) {
  auto* record = data->app->find_window(data->label);
  // The record may already be gone from the app; then activation does nothing.
  if (!record) return;
  GtkWindow* window = record->window.get();
  if (gtk_window_is_fullscreen(window)) gtk_window_unfullscreen(window);
  else gtk_window_fullscreen(window);
}

void add_action(GActionMap* map, GSimpleAction* action) { g_action_map_add_action(map, G_ACTION(action)); }

}  // namespace

void add_window_actions(GtkApp& app, WindowRecord& record) {
  assert_main_thread("add_window_actions");
  GActionMap* map = G_ACTION_MAP(record.window.get());
  for (const auto& edit : EDIT_ACTIONS) {
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(edit.action, nullptr));
    // Each action gets its own target, so the view stays referenced for as long as the connection
    // lives.
    auto target = std::make_unique<EditTarget>(EditTarget{record.view, edit.command});
    g_signal_connect_data(action.get(), "activate", G_CALLBACK(&on_edit), target.release(), &drop_edit_target,
                          GConnectFlags{});
    add_action(map, action.get());
  }
  auto fullscreen = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("fullscreen", nullptr));
  connect_labelled(fullscreen.get(), "activate", &on_fullscreen, app, record.label);
  add_action(map, fullscreen.get());
}

}  // namespace shell::gtk
