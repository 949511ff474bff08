#pragma once
// The update endpoint template and the platform values filled into it.
#include <string>
#include <string_view>

namespace shell::updater {

struct Platform {
  std::string target;       // "linux", "darwin"
  std::string arch;         // "x86_64", "aarch64"
  std::string bundle_type;  // the package kind: "tar" on Linux, "app" on macOS

  // "<target>-<arch>", the manifest's key of this platform.
  [[nodiscard]] std::string key() const { return target + "-" + arch; }
};

// The platform this program was built for.
[[nodiscard]] Platform current_platform();

// Replaces {{target}}, {{arch}}, {{current_version}} and {{bundle_type}};
// each value is percent-encoded except for ASCII letters, digits and "-._~",
// so it stays one path segment or query value.
[[nodiscard]] std::string fill_endpoint(std::string_view templ, const Platform& platform,
                                        std::string_view current_version);

}  // namespace shell::updater
