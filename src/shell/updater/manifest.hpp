#pragma once
// The update service's release manifest:
// {"version", "notes", "pub_date", "platforms": {"<target>-<arch>": {"url", "signature"}}}.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/semver.hpp"
#include "shell/updater/update.hpp"

namespace shell::updater {

// None when the offered version is not above the running one by Semantic
// Versioning precedence; an error when the manifest is unusable.
[[nodiscard]] std::expected<std::optional<Update>, std::string> read_manifest(std::string_view json,
                                                                            std::string_view platform_key,
                                                                            const SemVer& current);

}  // namespace shell::updater
