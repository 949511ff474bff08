/*
 * Creates and wires the GAction objects behind menu items. Custom items get an app action named
 * "menu-<id>" whose activation delivers the id as a menu event. About and Quit reuse app actions
 * found or created by name and rebind their handlers on each call. Items with no action on this
 * platform point at one disabled action. Editing and window items map to "win." or "window."
 * actions. gtk_accelerator_text turns a parsed Accelerator into GTK accelerator syntax,
 * translating key names through a small table.
 */
#include "shell/gtk/menu_actions.hpp"

#include <array>

#include "shell/gtk/labelled_signal.hpp"
#include "shell/gtk/main_thread.hpp"

namespace shell::gtk {
namespace {

// Maps the shell's key names to GTK keysym names; pairs that are spelled alike simply pass through
// unchanged.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> GTK_KEY_NAMES{{
    {"Space", "space"},   {"Enter", "Return"}, {"Escape", "Escape"},  {"Tab", "Tab"},
    {"Backspace", "BackSpace"}, {"Delete", "Delete"}, {"Up", "Up"}, {"Down", "Down"},
    {"Left", "Left"},     {"Right", "Right"},  {"Plus", "plus"},      {"Minus", "minus"},
}};

std::string gtk_key_name(const std::string& key) {
  for (const auto& [ours, theirs] : GTK_KEY_NAMES)
    if (key == ours) return std::string(theirs);
  // "PageUp" becomes "Page_Up", and "PageDown" becomes "Page_Down".
  if (key == "PageUp") return "Page_Up";
  if (key == "PageDown") return "Page_Down";
  return key;  // letters, digits, F-keys, Home and End are spelled alike
}

GSimpleAction* ensure_app_action(GtkApp& app, const char* name) {
  GActionMap* map = G_ACTION_MAP(app.application());
  // Looking the name up first lets repeated installs reuse one action per name instead of adding
  // another.
  if (auto* existing = g_action_map_lookup_action(map, name)) return G_SIMPLE_ACTION(existing);
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name, nullptr));
  g_action_map_add_action(map, G_ACTION(action.get()));
  return action.get();  // the map holds it now
}

void set_accel(GtkApp& app, const char* action, const char* accel) {
  const char* accels[] = {accel, nullptr};
  gtk_application_set_accels_for_action(app.application(), action, accels);
}

void on_custom_activate(GSimpleAction*, GVariant*, Labelled* data) { data->app->deliver_menu_event(data->label); }

void on_quit(GSimpleAction*, GVariant*, gpointer app) { static_cast<GtkApp*>(app)->request_exit(std::nullopt); }

struct AboutData {
  AboutMetadata about;
};

void on_about(GSimpleAction*, GVariant*, gpointer data) {
  const auto& about = static_cast<AboutData*>(data)->about;
  gtk_show_about_dialog(nullptr, "program-name", about.name.c_str(), "version", about.version.c_str(), nullptr);
}

// Destroy notify of the signal connection: frees the AboutData once its handler is disconnected.
void drop_about(gpointer data, GClosure*) { std::unique_ptr<AboutData>(static_cast<AboutData*>(data)); }

std::string about_action(GtkApp& app, const PredefinedItem& item) {
  GSimpleAction* action = ensure_app_action(app, "about");
  // Without item-specific metadata, the name and version come from the package.
  AboutMetadata about = item.about.value_or(
      AboutMetadata{app.context().package.name, app.context().package.version.to_string()});
  // Dropping earlier on_about handlers also frees their AboutData, so activation opens one dialog
  // with the latest metadata.
  g_signal_handlers_disconnect_matched(action, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(&on_about), nullptr);
  g_signal_connect_data(action, "activate", G_CALLBACK(&on_about),
                        std::make_unique<AboutData>(AboutData{std::move(about)}).release(), &drop_about,
                        GConnectFlags{});
  return "app.about";
}

std::string quit_action(GtkApp& app) {
  GSimpleAction* action = ensure_app_action(app, "quit");
  // Same rebinding as for About; the app pointer is connected with no destroy notify.
  g_signal_handlers_disconnect_matched(action, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(&on_quit), nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(&on_quit), &app);
  // Quit is bound to Ctrl+Q whatever accelerator the item itself carries.
  set_accel(app, "app.quit", "<Control>q");
  return "app.quit";
}

}  // namespace

std::string unavailable_action(GtkApp& app) {
  g_simple_action_set_enabled(ensure_app_action(app, "menu-unavailable"), FALSE);
  return "app.menu-unavailable";
}

GObjectPtr<GMenuItem> make_menu_item(const std::string& label, const std::string& action,
                                     const std::optional<std::string>& accel) {
  auto item = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label.c_str(), action.c_str()));
  if (accel) g_menu_item_set_attribute(item.get(), "accel", "s", accel->c_str());
  return item;
}

std::string add_custom_action(GtkApp& app, const std::string& id, bool enabled) {
  const std::string name = "menu-" + id;
  // Created fresh on each call; adding it to the map drops any older action with the same name.
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
  g_simple_action_set_enabled(action.get(), enabled);
  // The id travels as the label, and on_custom_activate hands it to deliver_menu_event.
  connect_labelled(action.get(), "activate", &on_custom_activate, app, id);
  g_action_map_add_action(G_ACTION_MAP(app.application()), G_ACTION(action.get()));
  return "app." + name;
}

PredefinedAction predefined_action(GtkApp& app, const PredefinedItem& item) {
  switch (item.kind) {
    case PredefinedKind::About: return {about_action(app, item), std::nullopt};
    case PredefinedKind::Quit: return {quit_action(app), std::nullopt};
    case PredefinedKind::Services:
    case PredefinedKind::Hide:
    case PredefinedKind::HideOthers:
    case PredefinedKind::ShowAll: return {unavailable_action(app), std::nullopt};
    // These editing entries register no accelerator, unlike Fullscreen and CloseWindow below.
    case PredefinedKind::Undo: return {"win.edit-undo", "<Control>z"};
    case PredefinedKind::Redo: return {"win.edit-redo", "<Shift><Control>z"};
    case PredefinedKind::Cut: return {"win.edit-cut", "<Control>x"};
    case PredefinedKind::Copy: return {"win.edit-copy", "<Control>c"};
    case PredefinedKind::Paste: return {"win.edit-paste", "<Control>v"};
    case PredefinedKind::SelectAll: return {"win.edit-select-all", "<Control>a"};
    // Fullscreen and CloseWindow register their keys application-wide but return no hint to show.
    case PredefinedKind::Fullscreen: set_accel(app, "win.fullscreen", "F11"); return {"win.fullscreen", std::nullopt};
    case PredefinedKind::Minimize: return {"window.minimize", std::nullopt};
    case PredefinedKind::Zoom: return {"window.toggle-maximized", std::nullopt};
    case PredefinedKind::CloseWindow: set_accel(app, "window.close", "<Control>w"); return {"window.close", std::nullopt};
  }
  // Reached only when kind holds a value outside the listed enumerators.
  return {unavailable_action(app), std::nullopt};
}

std::string gtk_accelerator_text(const Accelerator& accelerator) {
  std::string text;
  // Primary and control both give Control, so a shift-and-primary accelerator with key "S" becomes
  // "<Control><Shift>S".
  if (accelerator.primary || accelerator.control) text += "<Control>";
  if (accelerator.shift) text += "<Shift>";
  if (accelerator.alt) text += "<Alt>";
  if (accelerator.super) text += "<Super>";
  return text + gtk_key_name(accelerator.key);
}

}  // namespace shell::gtk
