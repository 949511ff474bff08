#pragma once
// Menu accelerator texts such as "CmdOrCtrl+R", read into modifiers and a
// key; each backend writes them in its toolkit's own syntax.
#include <expected>
#include <string>
#include <string_view>

namespace shell {

struct Accelerator {
  bool primary = false;  // CmdOrCtrl: Command on macOS, Control elsewhere
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;    // Cmd/Command/Super/Meta
  // "a" … "z", "0" … "9", "F1" … "F24", or one of Space, Enter, Escape, Tab,
  // Backspace, Delete, Up, Down, Left, Right, Home, End, PageUp, PageDown,
  // Plus, Minus.
  std::string key;
};

// Modifier names compare without regard to case; a letter key is kept in
// lower case. Fails with a description of what is wrong.
[[nodiscard]] std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

}  // namespace shell
