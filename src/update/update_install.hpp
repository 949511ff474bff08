#pragma once
// Installing an offered update.
#include <string>

#include "shell/app.hpp"
#include "update/update_state.hpp"

namespace korvella::update {

// Runs on a thread of its own, started by the server's ready handling when
// the first update check parked an update: offers it, and shows the server at
// url when the user declines.
void install_pending_update(shell::AppHandle app, std::string url, AvailableUpdate update);

}  // namespace korvella::update
