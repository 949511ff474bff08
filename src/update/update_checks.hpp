#pragma once
// Whether updates are offered, and the three moments that look for one.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/server_link.hpp"
#include "shell/app.hpp"
#include "update/update_state.hpp"

namespace korvella::update {

inline constexpr std::chrono::seconds UPDATE_CHECK_TIMEOUT_SECONDS{20};
inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL_SECONDS{43200};

// Why updates are not offered; none when they are. Checked afresh each call.
[[nodiscard]] std::optional<std::string> update_unavailable_reason(shell::App& app);

// Asks the update service on the calling thread: a task of the background
// runtime, or inside block_on. Error text, none (nothing newer) or the offer.
[[nodiscard]] shell::Result<std::optional<AvailableUpdate>> check_for_update(shell::App& app);

// The check at start, as a task of the background runtime; parks its outcome
// in the hand-over slot or announces it.
void startup_update_check(shell::AppHandle app);

// Every 12 hours, forever, on a thread of its own.
void periodic_update_check(shell::AppHandle app);
// The same loop with another pause: each call of wait is one pause, and the
// loop ends when it returns false.
void periodic_update_check_for_testing(shell::AppHandle app, const std::function<bool()>& wait);

// One click on the menu item: checks, answers in a dialog or installs, with
// server as the flow's server.
void check_updates_from_menu(shell::AppHandle app, std::shared_ptr<desktop::ServerLink> server);

// A log line and the menu item's new label.
void announce_update(shell::App& app, const AvailableUpdate& update);

// An information dialog with one OK button over the main window; waits until
// it is closed. Not on the main thread.
void show_info_dialog(shell::App& app, std::string_view title, std::string_view message);

}  // namespace korvella::update
