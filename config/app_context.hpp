#pragma once
// The built-in configuration: constant values the shell starts with.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "shell/permission_table.hpp"
#include "shell/semver.hpp"

namespace korvella::config {

struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
  bool create = true;
  bool visible = true;
};

struct LauncherConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowSettings window;
  std::string csp;
  bool global_api = false;
  std::string start_page_folder;
  std::vector<std::string> icons;
  std::vector<std::string> external_binaries;
  std::string minimum_macos_version;
  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
};

struct PackageInfo {
  std::string name;
  shell::SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // rows from the top
};

struct AppContext {
  LauncherConfig config;
  shell::AssetTable assets;
  WindowIcon default_window_icon;
  PackageInfo package;
  shell::PermissionTable permissions;
  std::vector<std::string> global_page_scripts;
};

// Builds every value as a constant of the build; fails only when the version
// text is no semantic version.
[[nodiscard]] std::expected<AppContext, std::string> build_app_context(shell::AssetTable assets);

// The same construction with another version text; a test hook for the
// failure road.
[[nodiscard]] std::expected<AppContext, std::string> build_app_context_with_version_for_testing(
    shell::AssetTable assets, std::string version);

}  // namespace korvella::config
