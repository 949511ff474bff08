/*
 * Hands out a constant 32 by 32 icon, four bytes per pixel, 4096 bytes.
 */
#include "config/window_icon.hpp"

#include <array>

namespace korvella::config {
namespace {
constexpr std::array<std::uint8_t, 32 * 32 * 4> PIXELS{};
}

WindowIcon default_window_icon() { return WindowIcon{32, 32, PIXELS}; }

}  // namespace korvella::config
