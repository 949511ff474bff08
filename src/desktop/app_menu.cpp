/*
 * Describes the menu bar as data, four submenus of predefined and custom items, and dispatches
 * clicks on the custom items by their ids. build_app_menu also returns a handle to the update
 * item, found by its id, so its label can be changed later; handle_menu_event compares each
 * event's id against the MENU_ID constants and runs the matching action: an update check on its
 * own thread, the connection status page, opening the data or log folder, or reloading the main
 * window.
 */
#include "desktop/app_menu.hpp"

#include "desktop/folders.hpp"
#include "desktop/main_window.hpp"
#include "desktop/server_link.hpp"
#include "desktop/system_open.hpp"
#include "shell/detached_thread.hpp"
#include "update/update_checks.hpp"

namespace korvella::desktop {
namespace {

using shell::PredefinedKind;

// Custom items are built with the third field true and no fourth value; only Reload passes
// "CmdOrCtrl+R" there.
shell::MenuEntry custom(std::string_view id, std::string label) {
  return shell::CustomItem{std::string(id), std::move(label), true, std::nullopt};
}

shell::MenuEntry predefined(PredefinedKind kind, std::string label) {
  return shell::PredefinedItem{kind, std::move(label), std::nullopt};
}

shell::Submenu korvella_submenu(shell::App& app) {
  // The About entry shows the package version as text, so it follows the version parsed in the app
  // context.
  shell::AboutMetadata about{"Korvella", app.context().package.version.to_string()};
  return {"Korvella",
          true,
          {
              shell::PredefinedItem{PredefinedKind::About, "Über Korvella", about},
              custom(MENU_ID_UPDATE, "Nach Updates suchen \u2026"),
              shell::Separator{},
              custom(MENU_ID_CONNECTION, "Verbindung \u2026"),
              custom(MENU_ID_DATA, "Datenordner im Finder zeigen"),
              custom(MENU_ID_LOG, "Protokoll des Servers zeigen"),
              shell::Separator{},
              predefined(PredefinedKind::Services, "Dienste"),
              shell::Separator{},
              predefined(PredefinedKind::Hide, "Korvella ausblenden"),
              predefined(PredefinedKind::HideOthers, "Andere ausblenden"),
              predefined(PredefinedKind::ShowAll, "Alle einblenden"),
              shell::Separator{},
              predefined(PredefinedKind::Quit, "Korvella beenden"),
          }};
}

shell::Submenu edit_submenu() {
  return {"Bearbeiten",
          true,
          {
              predefined(PredefinedKind::Undo, "Widerrufen"),
              predefined(PredefinedKind::Redo, "Wiederholen"),
              shell::Separator{},
              predefined(PredefinedKind::Cut, "Ausschneiden"),
              predefined(PredefinedKind::Copy, "Kopieren"),
              predefined(PredefinedKind::Paste, "Einsetzen"),
              predefined(PredefinedKind::SelectAll, "Alles auswählen"),
          }};
}

shell::Submenu view_submenu() {
  return {"Darstellung",
          true,
          {
              shell::CustomItem{std::string(MENU_ID_RELOAD), "Neu laden", true, "CmdOrCtrl+R"},
              predefined(PredefinedKind::Fullscreen, "Vollbild"),
          }};
}

shell::Submenu window_submenu() {
  return {"Fenster",
          true,
          {
              predefined(PredefinedKind::Minimize, "Im Dock ablegen"),
              predefined(PredefinedKind::Zoom, "Zoomen"),
              shell::Separator{},
              predefined(PredefinedKind::CloseWindow, "Fenster schließen"),
          }};
}

void open_folder(const shell::Result<std::filesystem::path>& folder) {
  if (folder) open_in_finder(*folder);
}

}  // namespace

AppMenu build_app_menu(shell::App& app) {
  return {shell::MenuBar{{korvella_submenu(app), edit_submenu(), view_submenu(), window_submenu()}},
          shell::MenuItemHandle{std::string(MENU_ID_UPDATE)}};
}

void handle_menu_event(shell::App& app, const shell::MenuEvent& event) {
  if (event.id == MENU_ID_UPDATE) {
    // The check runs on a detached thread so the menu handler returns at once; the lambda holds
    // app.handle() rather than the App reference.
    shell::start_detached_thread("menu update check", [handle = app.handle()] {
      update::check_updates_from_menu(handle, built_in_server(handle));
    });
  } else if (event.id == MENU_ID_CONNECTION) {
    show_status_page(app, "verbindung");
  } else if (event.id == MENU_ID_DATA) {
    // If the folder cannot be resolved, open_folder does nothing and the click has no effect.
    open_folder(data_folder(app));
  } else if (event.id == MENU_ID_LOG) {
    open_folder(log_folder(app));
  } else if (event.id == MENU_ID_RELOAD) {
    // Reload happens only when a main window exists; the evaluation's result is discarded.
    if (auto window = main_window(app)) (void)eval_in_main_window(app, *window, "location.reload()");
  }
}

void open_in_finder(const std::filesystem::path& folder) {
  // The folder is created first so the system open has something to show; a failure to create it
  // is ignored and the open is still started.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  (void)start_system_open(folder.string());
}

}  // namespace korvella::desktop
