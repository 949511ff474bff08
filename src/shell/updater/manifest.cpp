/*
 * Reads the release manifest into an Update. The JSON is parsed without exceptions, and the
 * top-level version is compared with the running one first. Only for a newer version are notes,
 * pub_date and this platform's url and signature read and checked. The result is none for a
 * version that is not newer, and an error text naming the field for anything malformed.
 */
#include "shell/updater/manifest.hpp"

#include <nlohmann/json.hpp>

namespace shell::updater {
namespace {

using Json = nlohmann::json;
using Error = std::unexpected<std::string>;

// A text field that may be missing or null.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return Error(std::string("Manifest: \"") + key + "\" ist kein Text");
  return it->get<std::string>();
}

std::expected<std::string, std::string> required_text(const Json& object, const char* key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return Error(std::string(where) + ": \"" + key + "\" fehlt oder ist kein Text");
  return it->get<std::string>();
}

}  // namespace

std::expected<std::optional<Update>, std::string> read_manifest(std::string_view json, std::string_view platform_key,
                                                              const SemVer& current) {
  // The parser stops at a NUL byte and would take the text before it alone.
  if (json.find('\0') != std::string_view::npos) return Error("Manifest ist kein JSON-Objekt");
  // With exceptions turned off, bad JSON yields a discarded value instead of throwing.
  Json doc = Json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error("Manifest ist kein JSON-Objekt");

  auto version_text = required_text(doc, "version", "Manifest");
  if (!version_text) return Error(version_text.error());
  auto version = parse_semver(*version_text);
  if (!version) return Error("Manifest: Version \"" + *version_text + "\" ist ungültig");
  // An equal or older version, for example 1.2.0 offered while 1.2.0 runs, returns none before the
  // platform entry is looked at. A manifest that lacks this platform is therefore no error in that
  // case.
  if (compare_precedence(*version, current) != std::strong_ordering::greater) return std::nullopt;

  auto notes = optional_text(doc, "notes");
  if (!notes) return Error(notes.error());
  auto pub_date = optional_text(doc, "pub_date");
  if (!pub_date) return Error(pub_date.error());

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return Error("Manifest: \"platforms\" fehlt");
  auto entry = platforms->find(std::string(platform_key));
  if (entry == platforms->end() || !entry->is_object())
    return Error("Manifest enthält kein Paket für " + std::string(platform_key));
  std::string where = "Manifest, " + std::string(platform_key);
  auto url = required_text(*entry, "url", where);
  if (!url) return Error(url.error());
  auto signature = required_text(*entry, "signature", where);
  if (!signature) return Error(signature.error());

  Update update;
  update.current_version = current.to_string();
  // The version is kept exactly as the manifest wrote it, not rebuilt from the parsed SemVer.
  update.version = *version_text;
  update.notes = std::move(*notes);
  update.pub_date = std::move(*pub_date);
  update.download_url = std::move(*url);
  update.signature = std::move(*signature);
  return update;
}

}  // namespace shell::updater
