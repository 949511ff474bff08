#pragma once
// The configuration the shell is started with. The shell owns its shape;
// the program fills it in (config/) and hands it to build_application.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "shell/permission_table.hpp"
#include "shell/semver.hpp"

namespace shell {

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
  SemVer version;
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
  AssetTable assets;
  WindowIcon default_window_icon;
  PackageInfo package;
  PermissionTable permissions;
  std::vector<std::string> global_page_scripts;
  // A certificate authority the updater trusts besides the system's; empty
  // in the product, set only where a local test update service is used.
  std::string updater_extra_ca_file;
};

}  // namespace shell
