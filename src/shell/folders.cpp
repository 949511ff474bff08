/*
 * Works out per-user application folders and appends the identifier to each. On Linux the base
 * comes from an XDG variable or a fallback under home; on macOS it is a fixed Library folder under
 * home. The environment arrives as an EnvLookup so tests can pass their own, while home_folder and
 * process_env supply the real values.
 */
#include "shell/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace shell {
namespace {

constexpr std::string_view HOME_UNKNOWN_TEXT = "Der Benutzerordner ließ sich nicht bestimmen.";

struct XdgRule {
  std::string_view variable;
  std::filesystem::path fallback;  // below the home folder
};

XdgRule xdg_rule(StandardFolder which) {
  switch (which) {
    case StandardFolder::AppData: return {"XDG_DATA_HOME", ".local/share"};
    case StandardFolder::AppConfig: return {"XDG_CONFIG_HOME", ".config"};
    case StandardFolder::AppLog: return {"XDG_STATE_HOME", ".local/state"};
  }
  // Reached only by a value outside the enumeration, which is treated as AppData.
  return {"XDG_DATA_HOME", ".local/share"};
}

std::filesystem::path macos_base(StandardFolder which) {
  // Settings and data share one folder there.
  return which == StandardFolder::AppLog ? "Library/Logs" : "Library/Application Support";
}

Result<std::filesystem::path> linux_base(const EnvLookup& env, const std::optional<std::filesystem::path>& home,
                                         StandardFolder which) {
  auto rule = xdg_rule(which);
  // An empty or relative value is invalid and ignored.
  if (auto value = env(rule.variable); value && !value->empty() && std::filesystem::path(*value).is_absolute())
    return std::filesystem::path(*value);
  // Home is needed only when the variable gives no usable path; an absolute XDG value works even
  // without a home folder.
  if (!home) return std::unexpected(std::string(HOME_UNKNOWN_TEXT));
  return *home / rule.fallback;
}

}  // namespace

Result<std::filesystem::path> standard_folder_for(Platform platform, const EnvLookup& env,
                                                  const std::optional<std::filesystem::path>& home,
                                                  std::string_view identifier, StandardFolder which) {
  Result<std::filesystem::path> base;
  if (platform == Platform::Linux) {
    base = linux_base(env, home, which);
  } else if (home) {
    base = *home / macos_base(which);
  } else {
    base = std::unexpected(std::string(HOME_UNKNOWN_TEXT));
  }
  if (!base) return base;
  // Example: on Linux, AppConfig with XDG_CONFIG_HOME unset, home /home/u and identifier com.x
  // gives /home/u/.config/com.x. On macOS, AppLog gives <home>/Library/Logs/com.x.
  return *base / identifier;
}

std::optional<std::filesystem::path> home_folder(const EnvLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // The system's hint can be -1 when no limit is known, hence the 16384-byte default.
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // Doubles the buffer while the entry does not fit and stops once the buffer reaches 1 MiB, so
  // from 16384 bytes there are at most six doublings.
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  // An empty home entry counts as unknown, the same as a missing entry.
  if (!found || !found->pw_dir || *found->pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace shell
