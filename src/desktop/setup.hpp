#pragma once
#include "shell/app.hpp"

namespace korvella::desktop {

// Runs once on the main thread when the event loop has started.
shell::Result<void> setup_app(shell::App& app);

}  // namespace korvella::desktop
