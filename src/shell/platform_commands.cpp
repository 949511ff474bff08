/*
 * Executes the shell's platform commands once the permission check has passed.
 * run_platform_command builds the "group|command" key and looks up the calling window. Dialog and
 * updater calls go to handlers that answer later. App and window calls go through a CommandCall to
 * if-chains that return a reply, or none for an unknown name. Argument helpers turn a missing or
 * wrongly typed JSON argument into a rejection text that names the argument and the key.
 */
#include "shell/platform_commands.hpp"

#include <chrono>
#include <cmath>
#include <optional>

#include "shell/updater/endpoint.hpp"
#include "shell/updater/updater.hpp"

namespace shell {
namespace {

using Json = nlohmann::ordered_json;

// Passed to each updater that check_once builds.
constexpr std::chrono::seconds UPDATE_CHECK_TIMEOUT{20};

// A command of the app or window group, answered at once.
struct CommandCall {
  // The references borrow from run_platform_command's stack frame, so a CommandCall is valid only
  // during that synchronous call and must not be stored.
  CommandHost& host;
  CommandWindow& window;  // the calling window
  const nlohmann::json& args;
  std::string key;  // "group|command", for error texts
};

// A rejected reply carries the text as a JSON string on the error side of the expected.
CommandReply rejection(std::string text) { return std::unexpected(Json(std::move(text))); }

// For example, ("window|set_title", "title", "a string") gives "invalid args `title` for command
// `window|set_title`: expected a string".
std::string arg_error(std::string_view key, std::string_view name, std::string_view expected) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(key) + "`: expected " +
         std::string(expected);
}

std::expected<std::string, std::string> string_arg(const CommandCall& call, std::string_view name) {
  const auto it = call.args.find(name);
  // A missing key and a non-string value give the same error; no conversion from other types is
  // tried.
  if (it == call.args.end() || !it->is_string()) return std::unexpected(arg_error(call.key, name, "a string"));
  return it->get<std::string>();
}

std::expected<double, std::string> number_arg(const CommandCall& call, std::string_view name) {
  const auto it = call.args.find(name);
  if (it == call.args.end() || !it->is_number()) return std::unexpected(arg_error(call.key, name, "a number"));
  // Both integers and floats pass is_number and come back as double.
  return it->get<double>();
}

// --- app ------------------------------------------------------------------------

CommandReply exit_with_code(CommandCall& call) {
  // The code is optional and defaults to 0 when absent; a float such as 1.5 is rejected rather
  // than truncated.
  int code = 0;
  if (const auto it = call.args.find("code"); it != call.args.end()) {
    if (!it->is_number_integer()) return rejection(arg_error(call.key, "code", "an integer"));
    code = it->get<int>();
  }
  call.host.request_exit(code);
  return Json(nullptr);
}

std::optional<CommandReply> run_app_command(std::string_view command, CommandCall& call) {
  const auto& context = call.host.app().context();
  // The version goes out as its semver text, for example "1.2.3-beta.1".
  if (command == "version") return Json(context.package.version.to_string());
  if (command == "name") return Json(context.package.name);
  if (command == "identifier") return Json(context.config.identifier);
  if (command == "bundle_type") return Json(updater::current_platform().bundle_type);
  if (command == "shell_version") return Json(call.host.engine_version());
  if (command == "supports_multiple_windows") return Json(false);
  if (command == "exit") return exit_with_code(call);
  // Both names share one host call that applies to the host's windows, not only to the calling
  // one; show passes true and hide passes false.
  if (command == "hide" || command == "show") {
    call.host.set_windows_visible(command == "show");
    return Json(nullptr);
  }
  // None lets run_platform_command reply with command_not_found_text.
  return std::nullopt;
}

// --- window ---------------------------------------------------------------------

// Sizes go to the page in device pixels, as the page measures its screen.
Json device_size(CommandCall& call, PixelSize size) {
  // The scale is an integer, so an 800x600 logical area at scale 2 goes out as 1600x1200.
  const int scale = call.window.scale_factor();
  return Json{{"width", size.width * scale}, {"height", size.height * scale}};
}

// Any other name gives none so that query_window can fall through to the next check.
std::optional<WindowFlag> flag_asked(std::string_view command) {
  if (command == "is_fullscreen") return WindowFlag::Fullscreen;
  if (command == "is_minimized") return WindowFlag::Minimized;
  if (command == "is_maximized") return WindowFlag::Maximized;
  if (command == "is_focused") return WindowFlag::Focused;
  if (command == "is_decorated") return WindowFlag::Decorated;
  if (command == "is_resizable") return WindowFlag::Resizable;
  if (command == "is_visible") return WindowFlag::Visible;
  return std::nullopt;
}

std::optional<CommandReply> query_window(std::string_view command, CommandCall& call) {
  if (command == "title") return Json(call.window.title());
  if (command == "get_window_label") return Json(call.window.label());
  if (command == "scale_factor") return Json(call.window.scale_factor());
  // inner_size measures the web view and outer_size the whole frame; both are scaled to device
  // pixels.
  if (command == "inner_size") return device_size(call, call.window.content_size());
  if (command == "outer_size") return device_size(call, call.window.frame_size());
  if (auto flag = flag_asked(command)) return Json(call.window.has(*flag));
  return std::nullopt;
}

CommandReply set_title(CommandCall& call) {
  auto title = string_arg(call, "title");
  if (!title) return rejection(title.error());
  call.window.set_title(*title);
  return Json(nullptr);
}

CommandReply set_size(CommandCall& call) {
  auto width = number_arg(call, "width");
  auto height = number_arg(call, "height");
  // When both arguments are bad, only the width error is reported.
  if (!width) return rejection(width.error());
  if (!height) return rejection(height.error());
  // lround rounds to the nearest integer, with halves away from zero, so 1023.5 becomes 1024.
  call.window.set_default_size({static_cast<int>(std::lround(*width)), static_cast<int>(std::lround(*height))});
  return Json(nullptr);
}

std::optional<CommandReply> change_window(std::string_view command, CommandCall& call) {
  if (command == "set_title") return set_title(call);
  if (command == "set_size") return set_size(call);
  if (command == "start_dragging") {
    // The backend's error text for a failed drag goes back to the page as the rejection.
    auto dragged = call.window.start_dragging();
    if (!dragged) return rejection(dragged.error());
    return Json(nullptr);
  }
  // close and minimize share the null reply below; any other name falls through as unknown.
  if (command == "close") call.window.close();
  else if (command == "minimize") call.window.minimize();
  else return std::nullopt;
  return Json(nullptr);
}

std::optional<CommandReply> run_window_command(std::string_view command, CommandCall& call) {
  // Queries are tried first; a name that neither chain knows yields none.
  if (auto reply = query_window(command, call)) return reply;
  return change_window(command, call);
}

// --- dialog ---------------------------------------------------------------------

std::optional<std::string> optional_text(const nlohmann::json& args, std::string_view key) {
  // A value of the wrong type is treated as absent, so an optional field of the wrong type takes
  // its default.
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only "warning" and "error" are recognised; an absent or unknown kind shows as Info.
DialogKind kind_named(const std::optional<std::string>& name) {
  if (name == "warning") return DialogKind::Warning;
  if (name == "error") return DialogKind::Error;
  return DialogKind::Info;
}

// "dialog|message": {message, title?, kind?, okLabel?, cancelLabel?} over
// the calling window; answers true or false.
void open_page_dialog(CommandHost& host, std::string_view label, const nlohmann::json& args, Answer answer) {
  auto message = optional_text(args, "message");
  // message is the only required field; the key in its error text is fixed because no CommandCall
  // exists on this path.
  if (!message) return answer(rejection(arg_error("dialog|message", "message", "a string")));
  MessageDialog dialog;
  // The title defaults to the package name and the ok label to "OK"; cancel_label stays empty when
  // it is not given.
  dialog.title = optional_text(args, "title").value_or(host.app().context().package.name);
  dialog.message = *message;
  dialog.kind = kind_named(optional_text(args, "kind"));
  dialog.ok_label = optional_text(args, "okLabel").value_or("OK");
  dialog.cancel_label = optional_text(args, "cancelLabel");
  dialog.parent = std::string(label);
  // The answer moves into the dialog callback, which turns the button result into a JSON bool, so
  // the page gets no reply until the dialog reports.
  host.open_dialog(dialog, [answer = std::move(answer)](bool ok) { answer(Json(ok)); });
}

// --- updater --------------------------------------------------------------------

CommandReply check_once(const nlohmann::ordered_json& section, const SemVer& current, std::string extra_ca_file) {
  // A fresh updater is built for each check from the plugin's config section; a bad section and a
  // failed request both become rejections.
  auto updater = updater::Updater::build(section, current, UPDATE_CHECK_TIMEOUT, std::move(extra_ca_file));
  if (!updater) return rejection(updater.error());
  auto found = updater->check();
  if (!found) return rejection(found.error());
  // An empty inner optional means no update is offered, and the page gets null.
  if (!*found) return Json(nullptr);
  const updater::Update& update = **found;
  // notes and date become null when the update lacks them, so the reply always has four keys.
  return Json{{"version", update.version},
              {"currentVersion", update.current_version},
              {"notes", update.notes ? Json(*update.notes) : Json(nullptr)},
              {"date", update.pub_date ? Json(*update.pub_date) : Json(nullptr)}};
}

// "updater|check": the offered update {version, currentVersion, notes, date}
// or null.
void run_updater_check(CommandHost& host, Answer answer) {
  const auto& context = host.app().context();
  const auto section = context.config.plugins.find("updater");
  // Without an updater entry in the plugins config, the call is rejected at once and no task
  // starts.
  if (section == context.config.plugins.end()) return answer(rejection("the updater is not configured"));
  // The request blocks, so it runs on a task; the answer goes back to the
  // main thread, where the page's reply lives.
  host.app().tasks().spawn([&host, section = *section, current = context.package.version,
                            ca = context.updater_extra_ca_file, answer = std::move(answer)]() mutable {
    CommandReply reply = check_once(section, current, std::move(ca));
    // The reply moves into the posted work so that answer runs on the main thread.
    host.post_to_main([answer = std::move(answer), reply = std::move(reply)] { answer(reply); });
  });
}

}  // namespace

void run_platform_command(CommandHost& host, std::string_view label, std::string_view group,
                          std::string_view command, const nlohmann::json& args, Answer answer) {
  // For example, group "window" and command "title" give "window|title".
  const std::string key = std::string(group) + "|" + std::string(command);
  auto window = host.window(label);
  // The window is looked up before routing, so dialog and updater calls also fail when the label
  // is unknown.
  if (!window) return answer(rejection("window `" + std::string(label) + "` not found"));
  // The dialog and updater groups exist only when the program registered them.
  if (host.has_dialogs() && key == "dialog|message") return open_page_dialog(host, label, args, std::move(answer));
  if (host.has_updater() && key == "updater|check") return run_updater_check(host, std::move(answer));

  // host.window returns a unique_ptr; CommandCall borrows that object only for the synchronous
  // commands.
  CommandCall call{host, *window, args, key};
  std::optional<CommandReply> reply;
  if (group == "app") reply = run_app_command(command, call);
  else if (group == "window") reply = run_window_command(command, call);
  // Groups other than app and window, and unknown commands within those two groups, get the
  // not-found text.
  answer(reply ? std::move(*reply) : rejection(command_not_found_text(key)));
}

}  // namespace shell
