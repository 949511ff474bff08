#pragma once
// Whether updates are offered, and the three moments that look for one.
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "update/update_state.hpp"

namespace korvella::update {

// Why updates are not offered; none when they are. Checked afresh each call.
[[nodiscard]] std::optional<std::string> update_unavailable_reason(shell::App& app);

// The check at start, as a task of the background runtime; parks its outcome
// in the hand-over slot or announces it.
void startup_update_check(shell::AppHandle app);

// Every 12 hours, forever, on a thread of its own.
void periodic_update_check(shell::AppHandle app);

// One click on the menu item: checks, answers in a dialog or installs.
void check_updates_from_menu(shell::AppHandle app);

// A log line and the menu item's new label.
void announce_update(shell::App& app, const AvailableUpdate& update);

}  // namespace korvella::update
