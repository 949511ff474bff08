/*
 * Parses, prints and orders semantic versions. parse_semver cuts build metadata after the first
 * '+', then pre-release identifiers after the first '-'. It then requires exactly three numeric
 * core parts without leading zeros. compare_precedence orders by core numbers and then by
 * pre-release identifiers, and ignores build metadata.
 */
#include "shell/semver.hpp"

#include <charconv>

namespace shell {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    // Only ASCII letters, digits and '-' are allowed; empty identifiers, as in "1.0.0-a..b", fail
    // at the emptiness check.
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return std::unexpected("invalid " + std::string(what) + " version number");
  // A lone "0" is allowed, but "01" is not.
  if (s.size() > 1 && s[0] == '0') return std::unexpected("leading zero in " + std::string(what) + " version number");
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars reports out of range beyond uint64, for example for the 20 digits
  // 99999999999999999999.
  if (ec != std::errc() || p != s.data() + s.size())
    return std::unexpected(std::string(what) + " version number too large");
  return v;
}

// Always returns at least one part: "" gives {""}, "1.2" gives {"1", "2"}, and a trailing dot
// gives an empty last part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts;
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The build part is cut first, so in "1.0.0-rc.1+exp-2" the '-' of "exp-2" stays in the build
  // metadata and pre becomes {"rc", "1"}.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    for (auto id : split_dots(core.substr(plus + 1))) {
      if (!is_identifier(id)) return std::unexpected("invalid build metadata in version " + std::string(text));
      v.build.emplace_back(id);
    }
    core = core.substr(0, plus);
  }
  if (auto minus = core.find('-'); minus != std::string_view::npos) {
    for (auto id : split_dots(core.substr(minus + 1))) {
      if (!is_identifier(id)) return std::unexpected("invalid pre-release in version " + std::string(text));
      // Numeric pre-release identifiers may not have leading zeros; alphanumeric ones such as "0a"
      // may.
      if (is_digits(id) && id.size() > 1 && id[0] == '0')
        return std::unexpected("leading zero in pre-release of version " + std::string(text));
      v.pre.emplace_back(id);
    }
    core = core.substr(0, minus);
  }
  auto parts = split_dots(core);
  if (parts.size() != 3) return std::unexpected("not a semantic version: " + std::string(text));
  auto major = parse_number(parts[0], "major");
  auto minor = parse_number(parts[1], "minor");
  auto patch = parse_number(parts[2], "patch");
  // When several parts are bad, errors are reported in the order major, minor, patch.
  if (!major) return std::unexpected(major.error());
  if (!minor) return std::unexpected(minor.error());
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without pre-release ranks above one with it.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      // Compare numerically without overflow: longer digit strings are larger.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below an alphanumeric one.
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace shell
