#pragma once
#include "config/app_context.hpp"

namespace korvella::config {

// The application's mark, 32 x 32 RGBA pixels.
[[nodiscard]] WindowIcon default_window_icon();

}  // namespace korvella::config
