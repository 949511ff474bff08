#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/builder.hpp"

namespace korvella::desktop {

// The start page's commands: starten, verbinden, verbindung, update_stand.
// None for any other name (the shell then rejects the call).
[[nodiscard]] std::optional<shell::CommandReply> invoke_commands(shell::App& app, std::string_view name,
                                                                 const nlohmann::json& args);

// Reads the connection file; navigates to a remote server or starts the
// built-in one.
shell::Result<void> start_or_connect(shell::App& app);

}  // namespace korvella::desktop
