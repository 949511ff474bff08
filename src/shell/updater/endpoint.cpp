/*
 * Builds the update request URL for this build. current_platform picks target, arch and bundle
 * type from compile-time macros, and fill_endpoint scans the template left to right, putting each
 * known placeholder's percent-encoded value in its place and copying every other character as it
 * is.
 */
#include "shell/updater/endpoint.hpp"

#include <array>
#include <utility>

#include "shell/url/url.hpp"

namespace shell::updater {
namespace {

std::string encode_component(std::string_view value) { return url::percent_encode_unreserved(value); }

}  // namespace

Platform current_platform() {
#if defined(__APPLE__)
  std::string target = "darwin", bundle_type = "app";
#else
  std::string target = "linux", bundle_type = "tar";
#endif
#if defined(__aarch64__)
  std::string arch = "aarch64";
#else
  std::string arch = "x86_64";
#endif
  return Platform{std::move(target), std::move(arch), std::move(bundle_type)};
}

std::string fill_endpoint(std::string_view templ, const Platform& platform, std::string_view current_version) {
  const std::array<std::pair<std::string_view, std::string_view>, 4> values{{
      {"{{target}}", platform.target},
      {"{{arch}}", platform.arch},
      {"{{current_version}}", current_version},
      {"{{bundle_type}}", platform.bundle_type},
  }};
  std::string out;
  // Example: "/{{target}}/{{arch}}?v={{current_version}}" with linux, x86_64 and "1.2.0" gives
  // "/linux/x86_64?v=1.2.0". An unknown "{{x}}" is copied character by character.
  while (!templ.empty()) {
    bool replaced = false;
    for (const auto& [name, value] : values) {
      if (templ.starts_with(name)) {
        out += encode_component(value);
        templ.remove_prefix(name.size());
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += templ.front();
      templ.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace shell::updater
