/*
 * Reads the updater settings from the configuration and drives check, download and install. check
 * fills each endpoint template in turn and stops at the first that answers without error. download
 * takes the install site, streams the package into a PackageFile in the staging folder, finishes
 * its prehash and verifies the minisign signature, then hands over the file and the site as a
 * Package. install resolves the bundle folder again and passes the package to install_bundle.
 */
#include "shell/updater/updater.hpp"

#include "shell/updater/bundle_folder.hpp"
#include "shell/updater/bundle_install.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/package_file.hpp"

namespace shell::updater {
namespace {

using Error = std::unexpected<std::string>;

// Any 2xx status counts as success.
bool is_success(long status) { return status >= 200 && status < 300; }

// Requires a non-empty array of strings; a single non-string entry rejects the whole list.
std::expected<std::vector<std::string>, std::string> read_endpoints(const nlohmann::ordered_json& section) {
  auto it = section.find("endpoints");
  if (it == section.end() || !it->is_array() || it->empty())
    return Error("Update-Einstellungen: \"endpoints\" fehlt");
  std::vector<std::string> endpoints;
  for (const auto& e : *it) {
    if (!e.is_string()) return Error("Update-Einstellungen: ein Eintrag in \"endpoints\" ist kein Text");
    endpoints.push_back(e.get<std::string>());
  }
  return endpoints;
}

}  // namespace

// requireSignedVersion may be absent, meaning false, but must be a boolean when present. Platform,
// bundle_dir and extra_ca_file keep their defaults.
std::expected<UpdaterSettings, std::string> settings_from_config(const nlohmann::ordered_json& section,
                                                                 const SemVer& current,
                                                                 std::chrono::seconds request_timeout) {
  if (!section.is_object()) return Error("Update-Einstellungen fehlen");
  auto endpoints = read_endpoints(section);
  if (!endpoints) return Error(endpoints.error());
  auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string()) return Error("Update-Einstellungen: \"pubkey\" fehlt");
  auto key = parse_public_key(pubkey->get<std::string>());
  if (!key) return Error(key.error());
  bool require_signed_version = false;
  if (auto it = section.find("requireSignedVersion"); it != section.end()) {
    if (!it->is_boolean()) return Error("Update-Einstellungen: \"requireSignedVersion\" ist kein Wahrheitswert");
    require_signed_version = it->get<bool>();
  }
  UpdaterSettings settings;
  settings.endpoints = std::move(*endpoints);
  settings.pubkey = *key;
  settings.require_signed_version = require_signed_version;
  settings.current_version = current;
  settings.request_timeout = request_timeout;
  return settings;
}

std::expected<Updater, std::string> Updater::build(const nlohmann::ordered_json& section, const SemVer& current,
                                                   std::chrono::seconds request_timeout, std::string extra_ca_file) {
  auto settings = settings_from_config(section, current, request_timeout);
  if (!settings) return Error(settings.error());
  settings->extra_ca_file = std::move(extra_ca_file);
  return Updater(std::move(*settings));
}

// The seconds are converted to milliseconds, and max_bytes caps the size of the response body.
HttpOptions Updater::http_options(std::chrono::seconds timeout, std::uint64_t max_bytes) const {
  return HttpOptions{std::chrono::duration_cast<std::chrono::milliseconds>(timeout), settings_.extra_ca_file,
                     max_bytes};
}

std::expected<std::optional<Update>, std::string> Updater::check_endpoint(const std::string& templ) const {
  std::string url = fill_endpoint(templ, settings_.platform, settings_.current_version.to_string());
  auto response = http_get(url, http_options(settings_.request_timeout, MAX_MANIFEST_BYTES));
  if (!response) return Error(response.error());
  // Checked before is_success, since 204 lies in the success range but carries no manifest.
  if (response->status == 204) return std::nullopt;
  if (!is_success(response->status))
    return Error("Update-Dienst antwortete mit Status " + std::to_string(response->status));
  std::string body(response->body.begin(), response->body.end());
  return read_manifest(body, settings_.platform.key(), settings_.current_version);
}

std::expected<std::optional<Update>, std::string> Updater::check() const {
  // An empty endpoint list returns this error. Otherwise each failed endpoint overwrites the
  // result, so the last endpoint's error is reported, and any success, including "no update",
  // stops the loop.
  std::expected<std::optional<Update>, std::string> result = Error("keine Adresse für Updates eingerichtet");
  for (const auto& templ : settings_.endpoints) {
    result = check_endpoint(templ);
    if (result) break;
  }
  return result;
}

std::expected<std::filesystem::path, std::string> Updater::bundle_folder() const {
  // An explicit bundle_dir takes precedence over the running executable's folder; either is
  // normalised.
  auto bundle = settings_.bundle_dir ? std::expected<std::filesystem::path, std::string>(*settings_.bundle_dir)
                                     : running_bundle_dir();
  if (!bundle) return Error(bundle.error());
  return normal_bundle_path(*bundle);
}

std::expected<Package, std::string> Updater::download(const Update& update, const ChunkCallback& on_chunk) const {
  auto bundle = bundle_folder();
  if (!bundle) return Error(bundle.error());
  // A bundle folder that holds more is refused before anything is fetched.
  auto site = InstallSite::take(*bundle);
  if (!site) return Error(site.error());
  std::optional<std::filesystem::path> folder;
  // Without a staging folder, folder stays empty and PackageFile falls back to the temporary
  // folder.
  if (auto staging = site->staging()) folder = (*staging)->path();
  auto file = PackageFile::in(folder);
  if (!file) return Error(file.error());

  auto timeout = update.download_timeout.value_or(settings_.request_timeout);
  auto status = http_get_streamed(
      update.download_url, http_options(timeout, MAX_PACKAGE_BYTES),
      [&file](std::span<const std::uint8_t> bytes) { return file->append(bytes); }, on_chunk);
  if (!status) return Error(status.error());
  if (!is_success(*status)) return Error("Download antwortete mit Status " + std::to_string(*status));
  // The version is demanded from the trusted comment only when the settings require it.
  std::optional<std::string_view> version;
  if (settings_.require_signed_version) version = update.version;
  // The stream has ended here, so the hashing thread can finish; finish_prehash joins it.
  auto prehash = file->finish_prehash();
  if (!prehash) return Error(prehash.error());
  if (auto ok = verify_prehashed_signature(settings_.pubkey, update.signature, *prehash, version); !ok)
    return Error(ok.error());
  const std::uint64_t size = file->size();
  // size is read before take_file moves the file out of the PackageFile.
  return Package(std::move(*file).take_file(), size, std::move(*site));
}

// The install goes by the package alone; the Update argument is not read here.
std::expected<void, std::string> Updater::install(const Update&, const Package& package) const {
  auto bundle = bundle_folder();
  if (!bundle) return Error(bundle.error());
  return install_bundle(*bundle, package);
}

}  // namespace shell::updater
