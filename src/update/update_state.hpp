#pragma once
// The update management's managed state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/app.hpp"
#include "shell/guarded.hpp"
#include "shell/menu.hpp"
#include "shell/updater/update.hpp"

namespace korvella::update {

using AvailableUpdate = shell::updater::Update;

struct Checking {};
struct Parked {
  std::optional<AvailableUpdate> update;
};
struct Idle {};
using PendingUpdate = std::variant<Checking, Parked, Idle>;

struct UpdateStatus {
  std::string phase = "ruhe";  // ruhe, sichern, laden, installieren, neustart, fehler
  std::string version;
  std::optional<std::uint8_t> prozent;
  std::string text;
};

struct Updates {
  shell::Guarded<PendingUpdate> pending{PendingUpdate{Idle{}}};
  shell::Guarded<UpdateStatus> status;
  shell::Guarded<std::optional<shell::MenuItemHandle>> menu_item;
  shell::Guarded<bool> busy{false};
};

// Replaces all four fields at once; a poisoned lock writes nothing.
void set_update_status(shell::App& app, std::string_view phase, std::string version,
                       std::optional<std::uint8_t> prozent, std::string text);

}  // namespace korvella::update
