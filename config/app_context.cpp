/*
 * Assembles the shell's start-up context entirely from constants of the build: launcher settings
 * with the main window, the updater plugin's JSON, package data, the permission table, page
 * scripts and the updater's extra authority file. Both public functions go through assemble, one
 * with the build's VERSION and one with a caller's text, so the only way to fail is a version that
 * parse_semver rejects.
 */
#include "config/app_context.hpp"

#include "config/permissions.hpp"
#include "config/settings.hpp"
#include "config/update_service.hpp"
#include "config/window_icon.hpp"
#include "shell/page_scripts.hpp"

namespace korvella::config {
namespace {

// Fixed main window of 1440 by 900, never smaller than 1024 by 680, centred and labelled "main",
// the label the permission table's grant names.
shell::WindowSettings main_window_settings() {
  shell::WindowSettings w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Korvella";
  w.width = 1440;
  w.height = 900;
  w.min_width = 1024;
  w.min_height = 680;
  w.center = true;
  return w;
}

nlohmann::ordered_json updater_config() {
  // The double-braced names stay literal in the string; nothing here substitutes them.
  std::string endpoint = std::string(update_service().endpoint_base) +
                         "/api/updates/{{target}}-{{arch}}/{{current_version}}?paket={{bundle_type}}";
  nlohmann::ordered_json updater = nlohmann::ordered_json::object();
  updater["endpoints"] = nlohmann::ordered_json::array({endpoint});
  updater["pubkey"] = std::string(update_service().pubkey);
  updater["requireSignedVersion"] = true;
  return updater;
}

std::expected<shell::AppContext, std::string> assemble(shell::AssetTable assets, std::string version) {
  // The version is checked before anything else is built; config.version keeps the text as given
  // while package.version takes the parsed form.
  auto semver = shell::parse_semver(version);
  if (!semver) return std::unexpected("invalid package version: " + semver.error());

  shell::LauncherConfig config;
  config.product_name = "Korvella";
  config.version = version;
  config.identifier = "de.korvella.desktop";
  config.window = main_window_settings();
  config.csp = "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'";
  config.global_api = true;
  config.start_page_folder = "../launcher";
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"};
  config.external_binaries = {"binaries/node"};
  config.minimum_macos_version = "10.13";
  config.plugins["updater"] = updater_config();

  shell::PackageInfo package;
  package.name = "Korvella";
  package.version = std::move(*semver);
  package.authors = "Korvella GmbH";
  package.description = "Korvella – Auftragsbearbeitung für den Handel";
  package.package_name = "korvella";

  return shell::AppContext{
      .config = std::move(config),
      .assets = assets,
      .default_window_icon = default_window_icon(),
      .package = std::move(package),
      .permissions = build_permission_table(),
      .global_page_scripts = shell::global_page_scripts(),
      .updater_extra_ca_file = std::string(update_service().extra_ca_file),
  };
}

}  // namespace

std::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets) {
  // VERSION is a string_view of a build macro, turned into an owned string for assemble.
  return assemble(assets, std::string(VERSION));
}

std::expected<shell::AppContext, std::string> build_app_context_with_version_for_testing(shell::AssetTable assets,
                                                                                         std::string version) {
  return assemble(assets, std::move(version));
}

}  // namespace korvella::config
