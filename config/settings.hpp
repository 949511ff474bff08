#pragma once
// Settings of the build (see the CMake cache variables of the same names).
#include <string_view>

namespace korvella::config {

// The project's version, as CMake's project() states it.
inline constexpr std::string_view VERSION = KORVELLA_VERSION;
// "https://" + UPDATE_SERVICE_HOST, or a test build's local service.
inline constexpr std::string_view UPDATE_ENDPOINT_BASE = KORVELLA_UPDATE_ENDPOINT_BASE;
// Base64 of the minisign public key file of the update signing key.
inline constexpr std::string_view UPDATE_PUBKEY = KORVELLA_UPDATE_PUBKEY;
// A certificate authority the updater trusts besides the system's; empty in
// release builds, set only by test builds that run a local update service.
inline constexpr std::string_view UPDATE_CA_FILE = KORVELLA_UPDATE_CA_FILE;
// Example address of a business's own server: the address field's
// placeholder and the example in the address message.
inline constexpr std::string_view EXAMPLE_SERVER_URL = KORVELLA_EXAMPLE_SERVER_URL;
// Where new versions are offered for download, shown as plain text.
inline constexpr std::string_view DOWNLOAD_SITE = KORVELLA_DOWNLOAD_SITE;

}  // namespace korvella::config
