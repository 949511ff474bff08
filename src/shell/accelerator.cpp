/*
 * Parses accelerator text such as "CmdOrCtrl+Shift+R" into an Accelerator. Every part before the
 * last "+" must name a modifier, and the final part must name a key. parse_accelerator splits the
 * text and passes each modifier part to apply_modifier and the last part to read_key. Any failure
 * comes back as one message that quotes the whole text.
 */
#include "shell/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// These are the canonical spellings. read_key matches them without regard to case and returns this
// spelling, so "pageup" becomes "PageUp".
constexpr std::array<std::string_view, 16> NAMED_KEYS{"Space", "Enter",  "Escape", "Tab",  "Backspace", "Delete",
                                                      "Up",    "Down",   "Left",   "Right", "Home",      "End",
                                                      "PageUp", "PageDown", "Plus", "Minus"};

// Sets the modifier the name stands for; false when it names none.
bool apply_modifier(Accelerator& acc, std::string_view name) {
  const std::string n = lower(name);
  // The assignment yields true, so each branch both sets the flag and reports success. Naming the
  // same modifier twice is accepted.
  if (n == "cmdorctrl" || n == "commandorcontrol") return acc.primary = true;
  if (n == "ctrl" || n == "control") return acc.control = true;
  if (n == "shift") return acc.shift = true;
  if (n == "alt" || n == "option") return acc.alt = true;
  if (n == "cmd" || n == "command" || n == "super" || n == "meta") return acc.super = true;
  return false;
}

std::expected<std::string, std::string> read_key(std::string_view name) {
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(name[0]))));
  const std::string n = lower(name);
  if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f' &&
      std::all_of(n.begin() + 1, n.end(), [](unsigned char c) { return std::isdigit(c); })) {
    int number = std::stoi(n.substr(1));
    // Only F1 to F24 without a leading zero pass: "f12" gives "F12", while "f01", "f0" and "f25"
    // fall through and end as unknown keys.
    if (number >= 1 && number <= 24 && n[1] != '0') return "F" + std::to_string(number);
  }
  for (std::string_view known : NAMED_KEYS)
    if (lower(known) == n) return std::string(known);
  return std::unexpected("unknown key `" + std::string(name) + "`");
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  const auto fail = [&](const std::string& why) {
    return std::unexpected("invalid accelerator `" + std::string(text) + "`: " + why);
  };
  Accelerator acc;
  std::string_view rest = text;
  for (;;) {
    const auto plus = rest.find('+');
    // The key "+" itself is spelled "Plus", so every "+" separates.
    if (plus == std::string_view::npos) break;
    const std::string_view part = rest.substr(0, plus);
    // A leading "+", or two in a row as in "Ctrl++", leaves an empty part here.
    if (part.empty()) return fail("empty part");
    if (!apply_modifier(acc, part)) return fail("unknown modifier `" + std::string(part) + "`");
    rest.remove_prefix(plus + 1);
  }
  // A trailing "+", as in "Ctrl+", leaves nothing for the key.
  if (rest.empty()) return fail("no key");
  auto key = read_key(rest);
  if (!key) return fail(key.error());
  acc.key = std::move(*key);
  return acc;
}

}  // namespace shell
