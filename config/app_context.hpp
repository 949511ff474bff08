#pragma once
// The built-in configuration: constant values the shell starts with.
#include <expected>
#include <string>

#include "shell/app_context.hpp"

namespace korvella::config {

// Builds every value as a constant of the build; fails only when the version
// text is no semantic version.
[[nodiscard]] std::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets);

// The same construction with another version text; a test hook for the
// failure road.
[[nodiscard]] std::expected<shell::AppContext, std::string> build_app_context_with_version_for_testing(
    shell::AssetTable assets, std::string version);

}  // namespace korvella::config
