#pragma once
// The actions behind the menu's items. Main thread only.
#include <optional>
#include <string>

#include "shell/accelerator.hpp"
#include "shell/gtk/gtk_app.hpp"

namespace shell::gtk {

// Stands behind items this platform has no action for; always disabled.
[[nodiscard]] std::string unavailable_action(GtkApp& app);

// "app.menu-<id>": activating it delivers a menu event with the id.
[[nodiscard]] std::string add_custom_action(GtkApp& app, const std::string& id, bool enabled);

struct PredefinedAction {
  std::string action;                     // detailed action name
  std::optional<std::string> accel_hint;  // shown only; the web view handles these keys itself
};
[[nodiscard]] PredefinedAction predefined_action(GtkApp& app, const PredefinedItem& item);

// "CmdOrCtrl+R" -> "<Control>r".
[[nodiscard]] std::string gtk_accelerator_text(const Accelerator& accelerator);

[[nodiscard]] GObjectPtr<GMenuItem> make_menu_item(const std::string& label, const std::string& action,
                                                   const std::optional<std::string>& accel);

}  // namespace shell::gtk
