#pragma once
// Starting the built-in server: node beside the executable, the server
// script from the resources, data folder and port in its environment.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace korvella::desktop {

inline constexpr std::uint16_t DEFAULT_SERVER_PORT = 51810;

// Starts the server unless one is recorded; navigates to it when it is
// already ready. Returns once the process runs; its readers take over.
shell::Result<void> start_server(shell::App& app);

// 51810 when it is free, else a port the system picks (51810 if that fails).
[[nodiscard]] std::uint16_t choose_server_port();

[[nodiscard]] std::string program_folder_unknown();
[[nodiscard]] std::string server_spawn_error(const std::filesystem::path& program, std::string_view system_error);

}  // namespace korvella::desktop
