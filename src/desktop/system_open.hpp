#pragma once
// The system command that opens a folder or an address in the user's
// default application.
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace korvella::desktop {

#if defined(__APPLE__)
inline constexpr std::string_view SYSTEM_OPEN_COMMAND = "open";
#else
inline constexpr std::string_view SYSTEM_OPEN_COMMAND = "xdg-open";
#endif

// Starts the command, found in PATH, with the one argument, directly (no
// shell) and without waiting; the error is the system's text.
shell::Result<void> start_system_open(const std::string& argument);

}  // namespace korvella::desktop
