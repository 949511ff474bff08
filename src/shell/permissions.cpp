/*
 * Decides whether a page call may run by checking its command key against a permission table.
 * Refusals are checked before grants, and an entry applies only when its local or remote context
 * fits the call's origin. A local call to a plain-named command skips the table unless the table
 * lists own commands.
 */
#include "shell/permissions.hpp"

#include <fnmatch.h>

#include <algorithm>

#include "shell/permission_table.hpp"

namespace shell {
namespace {

// Flags 0 give shell-style globbing in which * and ? also match '/', so "*" matches any label or
// URL.
bool wildcard_match(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

bool any_match(const std::vector<std::string>& patterns, const std::string& text) {
  return std::ranges::any_of(patterns, [&](const std::string& pattern) { return wildcard_match(pattern, text); });
}

bool context_matches(const AllowedCommand& entry, const CallOrigin& origin) {
  if (entry.context == AllowedCommand::Context::Local) return origin.local;
  return !origin.local && wildcard_match(entry.remote_pattern, origin.url);
}

const std::vector<AllowedCommand>* entries_of(const CommandGrants& grants, std::string_view key) {
  auto it = std::ranges::find_if(grants, [&](const auto& grant) { return grant.first == key; });
  return it == grants.end() ? nullptr : &it->second;
}

}  // namespace

Verdict check_call(const PermissionTable& table, std::string_view command_key, const CallOrigin& origin) {
  bool own_command = command_key.find('|') == std::string_view::npos;
  // With no own-command listing, a local page may call any plain-named command; a remote page's
  // call still goes through the table below.
  if (own_command && origin.local && !table.own_commands_listed) return Verdict::OwnCommand;

  if (auto* refused = entries_of(table.refused_commands, command_key)) {
    if (std::ranges::any_of(*refused, [&](const auto& entry) { return context_matches(entry, origin); }))
      return Verdict::Refuse;
  }
  if (auto* granted = entries_of(table.granted_commands, command_key)) {
    // A grant needs a matching context and also a window or web-view label match; an entry whose
    // two label lists are empty matches nothing.
    bool allowed = std::ranges::any_of(*granted, [&](const AllowedCommand& entry) {
      return context_matches(entry, origin) &&
             (any_match(entry.windows, origin.window_label) || any_match(entry.webviews, origin.webview_label));
    });
    if (allowed) return own_command ? Verdict::OwnCommand : Verdict::Dispatch;
  }
  // Reached when the key has no grant entry or none of its entries fits.
  return Verdict::Refuse;
}

}  // namespace shell
