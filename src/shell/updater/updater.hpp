#pragma once
// The application updater: asks the update service for a newer release,
// downloads and verifies its package, and installs it over the bundle.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/semver.hpp"
#include "shell/updater/endpoint.hpp"
#include "shell/updater/http_client.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/package.hpp"
#include "shell/updater/update.hpp"

namespace shell::updater {

inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 1 << 20;
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = std::uint64_t{1} << 30;

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // templates, tried in order
  PublicKey pubkey;
  bool require_signed_version = false;
  SemVer current_version;
  std::chrono::seconds request_timeout{20};
  Platform platform = current_platform();
  std::string extra_ca_file;                       // besides the system's; empty: none
  std::optional<std::filesystem::path> bundle_dir;  // none: the running executable's folder
};

// From the configuration's "updater" section (endpoints, pubkey,
// requireSignedVersion), the running version and the request time limit;
// no extra certificate authority.
[[nodiscard]] std::expected<UpdaterSettings, std::string> settings_from_config(const nlohmann::ordered_json& section,
                                                                             const SemVer& current,
                                                                             std::chrono::seconds request_timeout);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // The same settings, with the program's extra certificate authority.
  [[nodiscard]] static std::expected<Updater, std::string> build(const nlohmann::ordered_json& section,
                                                                 const SemVer& current,
                                                                 std::chrono::seconds request_timeout,
                                                                 std::string extra_ca_file);

  // None when the service answers 204 or offers no version above the running one.
  [[nodiscard]] std::expected<std::optional<Update>, std::string> check() const;
  // The package, once its signature verified; the time limit is the
  // update's download timeout when set. The bytes go to a file beside the
  // bundle as they arrive, never all into memory.
  [[nodiscard]] std::expected<Package, std::string> download(const Update& update,
                                                             const ChunkCallback& on_chunk) const;
  [[nodiscard]] std::expected<void, std::string> install(const Update& update, const Package& package) const;

 private:
  [[nodiscard]] std::expected<std::filesystem::path, std::string> bundle_folder() const;
  [[nodiscard]] HttpOptions http_options(std::chrono::seconds timeout, std::uint64_t max_bytes) const;
  [[nodiscard]] std::expected<std::optional<Update>, std::string> check_endpoint(const std::string& templ) const;
  UpdaterSettings settings_;
};

}  // namespace shell::updater
