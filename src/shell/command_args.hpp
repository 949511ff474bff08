#pragma once
// Reading a page command's arguments. A wrongly typed argument is refused
// with the shell's own argument error before the command runs.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

// The text under key in the argument object: none when the key is missing or
// null; an error for any other JSON type, e.g.
// "invalid args `server` for command `verbinden`: expected a string or null".
[[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_string_arg(
    const nlohmann::json& args, std::string_view command, std::string_view key);

}  // namespace shell
