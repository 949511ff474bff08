#pragma once
#include "shell/app_context.hpp"

namespace korvella::config {

// The application's mark, 32 x 32 RGBA pixels.
[[nodiscard]] shell::WindowIcon default_window_icon();

}  // namespace korvella::config
