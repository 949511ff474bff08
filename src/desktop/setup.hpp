#pragma once
#include "shell/app.hpp"
#include "shell/signals.hpp"

namespace korvella::desktop {

// Runs once on the main thread when the event loop has started.
shell::Result<void> setup_app(shell::App& app);

// Body of the signal thread: asks the application to exit with code 0 on the
// first signal taken, then ends.
void exit_on_signal(shell::AppHandle app, shell::SignalDelivery delivery);

}  // namespace korvella::desktop
