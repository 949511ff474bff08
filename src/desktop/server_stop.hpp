#pragma once
#include <chrono>

#include "shell/app.hpp"

namespace korvella::desktop {

inline constexpr std::chrono::seconds STOP_GRACE_SECONDS{8};
inline constexpr std::chrono::milliseconds STOP_POLL_MILLIS{100};

// Asks the recorded server to end ("stop", then SIGTERM), kills it after the
// grace period, and returns once it has ended; at once when none is recorded.
void stop_server(shell::App& app);

}  // namespace korvella::desktop
