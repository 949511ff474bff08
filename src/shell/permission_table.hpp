#pragma once
// The permission vocabulary of the shell's command groups and the grants
// given to pages. Ordered maps keep their insertion order as vectors of pairs.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/permissions.hpp"

namespace shell {

struct Permission {
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
};

struct PermissionSet {
  std::string name;
  std::string description;
  std::vector<std::string> members;  // permission names, or "group:default"
};

struct PermissionManifest {
  PermissionSet default_set;
  std::vector<std::pair<std::string, Permission>> permissions;
  std::vector<std::pair<std::string, PermissionSet>> sets;
};

struct AllowedCommand {
  enum class Context { Local, Remote };
  Context context = Context::Local;
  std::string remote_pattern;          // with Context::Remote
  std::vector<std::string> windows;    // wildcard patterns of window labels
  std::vector<std::string> webviews;   // wildcard patterns of web-view labels
  std::optional<std::uint64_t> scope;
};

using CommandGrants = std::vector<std::pair<std::string, std::vector<AllowedCommand>>>;

struct PermissionTable {
  std::vector<std::pair<std::string, PermissionManifest>> groups;
  CommandGrants granted_commands;
  CommandGrants refused_commands;
  bool own_commands_listed = false;
};

}  // namespace shell
