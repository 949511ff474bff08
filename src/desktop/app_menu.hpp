#pragma once
// The app menu: its entries as data, and what its own items do.
#include <filesystem>
#include <string_view>

#include "shell/app.hpp"
#include "shell/menu.hpp"

namespace korvella::desktop {

inline constexpr std::string_view MENU_ID_UPDATE = "update";
inline constexpr std::string_view MENU_ID_CONNECTION = "verbindung";
inline constexpr std::string_view MENU_ID_DATA = "daten";
inline constexpr std::string_view MENU_ID_LOG = "protokoll";
inline constexpr std::string_view MENU_ID_RELOAD = "neu-laden";

struct AppMenu {
  shell::MenuBar bar;
  shell::MenuItemHandle update_item;  // relabelled when an update is announced
};

[[nodiscard]] AppMenu build_app_menu(shell::App& app);

// The listener of menu events; unknown ids do nothing.
void handle_menu_event(shell::App& app, const shell::MenuEvent& event);

// Creates the folder (errors ignored) and shows it with the system command.
void open_in_finder(const std::filesystem::path& folder);

}  // namespace korvella::desktop
