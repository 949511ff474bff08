#pragma once
// The application menu as plain data; a backend turns it into native menus.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace shell {

enum class PredefinedKind {
  About, Services, Hide, HideOthers, ShowAll, Quit,
  Undo, Redo, Cut, Copy, Paste, SelectAll,
  Fullscreen, Minimize, Zoom, CloseWindow,
};

struct AboutMetadata {
  std::string name;
  std::string version;
};

struct CustomItem {
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<std::string> accelerator;  // e.g. "CmdOrCtrl+R"
};

struct PredefinedItem {
  PredefinedKind kind;
  std::string label;
  std::optional<AboutMetadata> about;  // only for About
};

struct Separator {};

using MenuEntry = std::variant<CustomItem, PredefinedItem, Separator>;

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> entries;
};

struct MenuBar {
  std::vector<Submenu> submenus;
};

// Names a custom item for later relabelling.
struct MenuItemHandle {
  std::string id;
};

struct MenuEvent {
  std::string id;
};

}  // namespace shell
