/*
 * Answers the page's app-level commands on GTK: fixed facts about the package, the configuration
 * and the WebKitGTK version, plus exit, hide and show. run_app_command checks the command name
 * against each known name in turn and returns none for any other name. Replies are JSON, and the
 * actions reply with null.
 */
#include "shell/gtk/platform_commands.hpp"

namespace shell::gtk {
namespace {

// The package kind the updater fetches on this platform.
constexpr std::string_view BUNDLE_TYPE = "tar";

std::string engine_version() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
         "." + std::to_string(webkit_get_micro_version());
}

void set_all_windows_visible(GtkApp& app, bool visible) {
  for (GList* item = gtk_application_get_windows(app.application()); item; item = item->next)
    gtk_widget_set_visible(GTK_WIDGET(item->data), visible);
}

CommandReply exit_with_code(CommandCall& call) {
  int code = 0;
  // A missing code means exit code 0. A present code must be a JSON integer, so 1.5 or "1" is
  // rejected.
  if (const auto it = call.args.find("code"); it != call.args.end()) {
    if (!it->is_number_integer())
      return std::unexpected(Json("invalid args `code` for command `" + call.key + "`: expected an integer"));
    code = it->get<int>();
  }
  call.app.request_exit(code);
  return Json(nullptr);
}

}  // namespace

std::optional<CommandReply> run_app_command(std::string_view command, CommandCall& call) {
  const auto& context = call.app.context();
  if (command == "version") return Json(context.package.version.to_string());
  if (command == "name") return Json(context.package.name);
  if (command == "identifier") return Json(context.config.identifier);
  if (command == "bundle_type") return Json(BUNDLE_TYPE);
  if (command == "shell_version") return Json(engine_version());
  if (command == "supports_multiple_windows") return Json(false);
  if (command == "exit") return exit_with_code(call);
  if (command == "hide" || command == "show") {
    // Applies to every window the GtkApplication holds, not only the main window.
    set_all_windows_visible(call.app, command == "show");
    return Json(nullptr);
  }
  return std::nullopt;
}

}  // namespace shell::gtk
