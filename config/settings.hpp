#pragma once
// Settings of the build that every program shares (see CMakeLists.txt); those
// of the update service are in update_service.hpp.
#include <string_view>

namespace korvella::config {

// The project's version, as CMake's project() states it.
inline constexpr std::string_view VERSION = KORVELLA_VERSION;
// Example address of a business's own server: the address field's
// placeholder and the example in the address message.
inline constexpr std::string_view EXAMPLE_SERVER_URL = KORVELLA_EXAMPLE_SERVER_URL;
// Where new versions are offered for download, shown as plain text.
inline constexpr std::string_view DOWNLOAD_SITE = KORVELLA_DOWNLOAD_SITE;

}  // namespace korvella::config
