#include "shell/updater/beside_bundle.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace shell::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::array KINDS = {BesideKind::Update, BesideKind::Old, BesideKind::Download};
constexpr std::size_t UNIQUE_LENGTH = 6;  // the XXXXXX of mkdtemp and mkostemp

std::string_view kind_word(BesideKind kind) {
  switch (kind) {
    case BesideKind::Update: return "update";
    case BesideKind::Old: return "old";
    case BesideKind::Download: return "download";
  }
  return {};
}

std::string prefix(std::string_view bundle_name, BesideKind kind) {
  return "." + std::string(bundle_name) + "." + std::string(kind_word(kind)) + "-";
}

// glibc fills the template with ASCII letters and digits.
bool is_unique_part(std::string_view s) {
  return s.size() == UNIQUE_LENGTH && std::ranges::all_of(s, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

bool has_kind_type(const fs::file_status& status, BesideKind kind) {
  return kind == BesideKind::Download ? fs::is_regular_file(status) : fs::is_directory(status);
}

// The kind whose template, filled in by mkdtemp or mkostemp, gives exactly
// this name; none for any other name.
std::optional<BesideKind> leftover_kind(std::string_view name, std::string_view bundle_name) {
  for (BesideKind kind : KINDS) {
    std::string start = prefix(bundle_name, kind);
    if (name.starts_with(start) && is_unique_part(name.substr(start.size()))) return kind;
  }
  return std::nullopt;
}

}  // namespace

std::expected<fs::path, std::string> existing_bundle(const fs::path& bundle_in) {
  std::error_code ec;
  fs::path bundle = fs::absolute(bundle_in, ec).lexically_normal();
  if (bundle.filename().empty()) bundle = bundle.parent_path();
  if (!fs::is_directory(bundle, ec)) return std::unexpected("Programmordner " + bundle.string() + " fehlt");
  return bundle;
}

std::string beside_template(const fs::path& bundle, BesideKind kind) {
  return (bundle.parent_path() / (prefix(bundle.filename().string(), kind) + std::string(UNIQUE_LENGTH, 'X')))
      .string();
}

void remove_leftovers_beside(const fs::path& bundle) {
  const std::string bundle_name = bundle.filename().string();
  std::vector<fs::path> leftovers;
  std::error_code ec;
  fs::directory_iterator it(bundle.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto kind = leftover_kind(it->path().filename().string(), bundle_name);
    std::error_code ignored;
    // A link of such a name is not ours: symlink_status does not follow it.
    if (kind && has_kind_type(it->symlink_status(ignored), *kind)) leftovers.push_back(it->path());
  }
  for (const auto& path : leftovers) fs::remove_all(path, ec);
}

}  // namespace shell::updater
