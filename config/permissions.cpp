/*
 * Builds the permission table from a fixed vocabulary of command groups. Each group becomes a
 * manifest holding an allow and a deny permission per command or alias, with a default set made of
 * the allow names of its default commands; a separate core manifest bundles the default sets of
 * the nine groups in CORE_GROUPS. The table then grants each default command of those nine groups,
 * keyed "group|command", to local pages of window "main"; dialog and updater get manifests but no
 * grant.
 */
#include "config/permissions.hpp"

#include <algorithm>
#include <string_view>

namespace korvella::config {
namespace {

// One command group of the shell: the commands in its default set, the
// commands outside it, and extra permission names that refer to a command.
struct GroupVocabulary {
  // Group name as it appears in table keys such as "window|title" and in "window:default".
  std::string_view group;
  std::vector<std::string_view> default_commands;
  std::vector<std::string_view> other_commands;
  std::vector<std::pair<std::string_view, std::string_view>> aliases;  // name part, command
};

// Built once on first call as a function-local static and returned by reference, so the
// string_views in it refer to literals that live for the whole program.
const std::vector<GroupVocabulary>& vocabulary() {
  static const std::vector<GroupVocabulary> groups = {
      {"app",
       {"version", "name", "identifier", "bundle_type", "shell_version", "supports_multiple_windows", "listen",
        "unlisten"},
       {"show", "hide", "exit", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
        "set_app_theme", "set_dock_visibility"},
       {}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}, {}, {}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}, {}},
      {"menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu", "set_as_help_menu", "text", "set_text",
        "is_enabled", "set_enabled", "is_checked", "set_checked", "set_accelerator", "set_icon"},
       {},
       {}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {},
       {}},
      {"resources", {"close"}, {}, {}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click", "rect"},
       {},
       {}},
      {"webview",
       {"get_all_webviews", "position", "size", "internal_toggle_devtools"},
       {"create", "create_window", "close", "show", "hide", "set_position", "set_size", "set_focus", "set_zoom",
        "set_background_color", "print", "reparent", "set_auto_resize", "clear_all_browsing_data"},
       {}},
      {"window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title",
        "theme", "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point",
        "cursor_position", "get_window_id", "get_window_label", "internal_toggle_maximize"},
       {"create", "close", "destroy", "set_title", "set_size", "set_min_size", "set_max_size", "set_position",
        "minimize", "unminimize", "maximize", "unmaximize", "show", "hide", "set_focus", "start_dragging",
        "toggle_maximize", "center", "request_user_attention", "set_resizable", "set_maximizable",
        "set_minimizable", "set_closable", "set_decorations", "set_shadow", "set_effects", "set_always_on_top",
        "set_always_on_bottom", "set_content_protected", "set_size_constraints", "set_fullscreen",
        "set_simple_fullscreen", "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon",
        "set_cursor_position", "set_ignore_cursor_events", "start_resize_dragging", "set_progress_bar",
        "set_badge_count", "set_badge_label", "set_overlay_icon", "set_icon", "set_visible_on_all_workspaces",
        "set_title_bar_style", "set_theme", "set_background_color", "set_enabled", "set_focusable",
        "set_bounds"},
       {}},
      {"dialog", {"message", "open", "save"}, {}, {{"ask", "message"}, {"confirm", "message"}}},
      {"updater", {"check", "download", "install", "download_and_install"}, {}, {}},
  };
  return groups;
}

// The groups whose default sets make up core's, in this order; only these
// are granted to pages.
constexpr std::string_view CORE_GROUPS[] = {"path", "event", "window", "webview", "app",
                                            "image", "resources", "menu", "tray"};

// Permission names use hyphens where commands use underscores, e.g. "set_app_theme" becomes
// "set-app-theme".
std::string permission_part(std::string_view command) {
  std::string part(command);
  std::ranges::replace(part, '_', '-');
  return part;
}

// Adds two permissions under their own names: "allow-x" listing the command as allowed and
// "deny-x" listing it as denied. For dialog's alias ("ask", "message") this gives allow-ask and
// deny-ask, both about the command message.
void add_permission_pair(shell::PermissionManifest& manifest, std::string_view name_part,
                         std::string_view command) {
  std::string allow = "allow-" + permission_part(name_part);
  std::string deny = "deny-" + permission_part(name_part);
  manifest.permissions.emplace_back(allow, shell::Permission{allow, std::nullopt, {std::string(command)}, {}});
  manifest.permissions.emplace_back(deny, shell::Permission{deny, std::nullopt, {}, {std::string(command)}});
}

// Only default commands enter the default set, and only through their allow names; other commands
// and aliases get permissions a page can name but the default set leaves out. Example: window's
// default set holds allow-inner-size but not allow-set-title.
shell::PermissionManifest manifest_of(const GroupVocabulary& group) {
  shell::PermissionManifest manifest;
  manifest.default_set.name = "default";
  for (auto command : group.default_commands) {
    add_permission_pair(manifest, command, command);
    manifest.default_set.members.push_back("allow-" + permission_part(command));
  }
  for (auto command : group.other_commands) add_permission_pair(manifest, command, command);
  for (auto [name_part, command] : group.aliases) add_permission_pair(manifest, name_part, command);
  return manifest;
}

shell::PermissionManifest core_manifest() {
  shell::PermissionManifest manifest;
  manifest.default_set.name = "default";
  // Members read "path:default", "event:default" and so on, in CORE_GROUPS order.
  for (auto group : CORE_GROUPS) manifest.default_set.members.push_back(std::string(group) + ":default");
  return manifest;
}

// The found iterator is dereferenced unchecked; every name in CORE_GROUPS appears in vocabulary,
// so callers passing those names always get a match.
const GroupVocabulary& group_named(std::string_view name) {
  return *std::ranges::find_if(vocabulary(), [&](const GroupVocabulary& group) { return group.group == name; });
}

}  // namespace

shell::PermissionTable build_permission_table() {
  shell::PermissionTable table;
  // core comes first, followed by the eleven vocabulary groups in their listed order.
  table.groups.emplace_back("core", core_manifest());
  for (const auto& group : vocabulary()) table.groups.emplace_back(std::string(group.group), manifest_of(group));

  // One Local-context entry that names window "main"; every grant below shares this same entry.
  const shell::AllowedCommand main_window_only{shell::AllowedCommand::Context::Local, {}, {"main"}, {}, std::nullopt};
  for (auto name : CORE_GROUPS) {
    for (auto command : group_named(name).default_commands) {
      // Keys join group and command with a bar, e.g. "window|inner_size"; other commands such as
      // window's set_title are not granted here.
      table.granted_commands.emplace_back(std::string(name) + "|" + std::string(command),
                                          std::vector{main_window_only});
    }
  }
  table.own_commands_listed = false;
  return table;
}

}  // namespace korvella::config
