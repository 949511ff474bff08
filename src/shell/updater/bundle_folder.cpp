/*
 * Checks that the bundle folder holds only names listed in BUNDLE_ENTRIES, and otherwise builds a
 * German error text naming up to three of the other names, in sorted order.
 */
#include "shell/updater/bundle_folder.hpp"

#include <algorithm>
#include <vector>

#include "shell/bundle_layout.hpp"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t NAMES_SHOWN = 3;

std::string quoted_list(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < NAMES_SHOWN; ++i) {
    if (i > 0) text += ", ";
    text += "„" + names[i] + "“";
  }
  // Example: five unexpected names show the first three in sorted order, followed by " und 2
  // weitere".
  if (names.size() > NAMES_SHOWN) text += " und " + std::to_string(names.size() - NAMES_SHOWN) + " weitere";
  return text;
}

}  // namespace

fs::path normal_bundle_path(const fs::path& bundle_in) {
  std::error_code ignored;
  fs::path bundle = fs::absolute(bundle_in, ignored).lexically_normal();
  // A path that ends in a slash normalizes to an empty filename; taking its parent drops the
  // slash.
  if (bundle.filename().empty()) bundle = bundle.parent_path();
  return bundle;
}

std::expected<void, std::string> check_bundle_folder(const fs::path& bundle) {
  std::error_code ec;
  if (!fs::is_directory(bundle, ec)) return std::unexpected("Programmordner " + bundle.string() + " fehlt");
  fs::directory_iterator it(bundle, ec);
  std::vector<std::string> others;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Only the name is compared, so the entry's type does not matter.
    if (std::ranges::find(BUNDLE_ENTRIES, name) == BUNDLE_ENTRIES.end()) others.push_back(std::move(name));
  }
  // A failure while listing is reported as an error rather than taken as an empty folder.
  if (ec) return std::unexpected("Programmordner " + bundle.string() + " ließ sich nicht lesen: " + ec.message());
  if (others.empty()) return {};
  return std::unexpected("im Ordner " + bundle.string() + " liegt außer Korvella auch " + quoted_list(std::move(others)) +
                         "; ein Update ersetzt den ganzen Ordner, darum braucht Korvella einen Ordner für sich allein");
}

}  // namespace shell::updater
