#pragma once
// The top-level entries of the bundle folder, as the build assembles it
// (cmake/bundle_layout.cmake gives the names to both).
#include <array>
#include <string_view>

namespace shell {

inline constexpr std::string_view BUNDLE_EXECUTABLE = KORVELLA_BUNDLE_EXECUTABLE;
inline constexpr std::string_view BUNDLE_NODE = KORVELLA_BUNDLE_NODE;
inline constexpr std::string_view BUNDLE_RESOURCES = KORVELLA_BUNDLE_RESOURCES;
// Everything a bundle folder holds; an update replaces the whole folder.
inline constexpr std::array BUNDLE_ENTRIES = {BUNDLE_EXECUTABLE, BUNDLE_NODE, BUNDLE_RESOURCES};

}  // namespace shell
