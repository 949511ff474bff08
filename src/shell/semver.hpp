#pragma once
// Semantic Versioning 2.0.0: parsing, the standard text form, and precedence.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers
  std::vector<std::string> build;  // build metadata; ignored for precedence

  [[nodiscard]] std::string to_string() const;
};

[[nodiscard]] std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Precedence as Semantic Versioning defines it (build metadata ignored).
[[nodiscard]] std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace shell
