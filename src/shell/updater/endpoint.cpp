#include "shell/updater/endpoint.hpp"

#include <array>
#include <utility>

namespace shell::updater {
namespace {

std::string encode_component(std::string_view value) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    }
  }
  return out;
}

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
