#pragma once
// The address that the connection form hands to verbinden.
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace korvella::desktop {

inline constexpr std::string_view HTTPS_ADDRESS_TEXT = "Bitte eine Adresse mit https:// angeben.";

// "Bitte eine vollständige Adresse angeben, z. B. https://" and the example's host.
[[nodiscard]] std::string incomplete_address_text();

// Trims Unicode white space at both ends, then every "/" at the end; none
// when nothing is left.
[[nodiscard]] std::optional<std::string> normalise_server_address(std::optional<std::string> server);

// Accepts an absolute URL whose host is 127.0.0.1 or localhost (any scheme),
// or whose scheme is https; else one of the two texts above.
shell::Result<void> validate_server_address(std::string_view address);

}  // namespace korvella::desktop
