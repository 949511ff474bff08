#pragma once
// The platform's per-user folders of an application, as a pure function of
// the platform, the home folder and the environment, so every platform's
// rule can be tested on any machine.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace shell {

enum class Platform { Linux, MacOS };

// Reads one environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// home: the user's home folder (HOME when set and not empty, else the
// account database's entry); none when it cannot be determined.
[[nodiscard]] Result<std::filesystem::path> standard_folder_for(Platform platform, const EnvLookup& env,
                                                                const std::optional<std::filesystem::path>& home,
                                                                std::string_view identifier, StandardFolder which);

// The home folder as this process sees it.
[[nodiscard]] std::optional<std::filesystem::path> home_folder(const EnvLookup& env);

// The process environment.
[[nodiscard]] EnvLookup process_env();

}  // namespace shell
