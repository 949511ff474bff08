#pragma once
// The application menu as a GMenu model with actions. Main thread only.
#include <gio/gio.h>

#include <map>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {

class GtkApp;
struct WindowRecord;

// Where a custom item stands, so it can be rebuilt in place with a new label.
struct CustomItemSlot {
  GObjectPtr<GMenu> section;
  int position = 0;
  GObjectPtr<GMenuItem> item;
};

struct MenuState {
  GObjectPtr<GMenu> bar;
  std::map<std::string, CustomItemSlot, std::less<>> custom;  // by id
};

// Builds the model and its application actions and installs it as the menu bar.
Result<void> install_menu(GtkApp& app, const MenuBar& menu);
Result<void> relabel_menu_item(GtkApp& app, std::string_view id, const std::string& text);
// The per-window actions the predefined items use (full screen, editing).
void add_window_actions(GtkApp& app, WindowRecord& record);

}  // namespace shell::gtk
