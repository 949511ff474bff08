/*
 * Dispatches a page's "group|command" call for the window it came from. Dialog and updater calls
 * go to their own asynchronous handlers when those parts exist. The app and window groups are
 * answered at once through a CommandCall, and anything else gets the not-found text. string_arg
 * and number_arg fetch one typed argument with a uniform error message.
 */
#include "shell/gtk/platform_commands.hpp"

#include "shell/gtk/dialogs.hpp"
#include "shell/gtk/main_thread.hpp"

namespace shell::gtk {
namespace {

std::string arg_error(const CommandCall& call, std::string_view name, std::string_view expected) {
  return "invalid args `" + std::string(name) + "` for command `" + call.key + "`: expected " + std::string(expected);
}

}  // namespace

std::expected<std::string, std::string> string_arg(const CommandCall& call, std::string_view name) {
  const auto it = call.args.find(name);
  // A missing key and a wrong type give the same text: "invalid args `name` for command
  // `group|command`: expected a string".
  if (it == call.args.end() || !it->is_string()) return std::unexpected(arg_error(call, name, "a string"));
  return it->get<std::string>();
}

std::expected<double, std::string> number_arg(const CommandCall& call, std::string_view name) {
  const auto it = call.args.find(name);
  if (it == call.args.end() || !it->is_number()) return std::unexpected(arg_error(call, name, "a number"));
  // is_number covers integer JSON values too, so integers are returned as doubles.
  return it->get<double>();
}

void run_platform_command(GtkApp& app, const std::string& label, std::string_view group, std::string_view command,
                          const nlohmann::json& args, Answer answer) {
  assert_main_thread("run_platform_command");
  const std::string key = std::string(group) + "|" + std::string(command);
  WindowRecord* window = app.find_window(label);
  // Each path calls or hands on answer exactly once; the dialog and updater branches move it into
  // their handlers.
  if (!window) return answer(std::unexpected(Json("window `" + label + "` not found")));
  // The dialog and updater groups exist only when the program registered them.
  if (app.parts().dialogs && group == "dialog" && command == "message")
    return open_page_dialog(app, *window, args, std::move(answer));
  if (app.parts().updater && group == "updater" && command == "check") return run_updater_check(app, std::move(answer));

  CommandCall call{app, *window, args, key};
  std::optional<CommandReply> reply;
  // A group handler returns nullopt for a command it does not know, which falls through to the
  // not-found reply.
  if (group == "app") reply = run_app_command(command, call);
  else if (group == "window") reply = run_window_command(command, call);
  answer(reply ? std::move(*reply) : std::unexpected(Json(command_not_found_text(key))));
}

}  // namespace shell::gtk
