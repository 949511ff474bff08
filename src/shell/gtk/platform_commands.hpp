#pragma once
// The shell's own commands that pages may call as "group|command", once the
// permission table lets them through. Main thread only.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/gtk/gtk_app.hpp"
#include "shell/page_call.hpp"

namespace shell::gtk {

// The calling window is the one with this label.
void run_platform_command(GtkApp& app, const std::string& label, std::string_view group, std::string_view command,
                          const nlohmann::json& args, Answer answer);

// A command of one group, answered at once.
struct CommandCall {
  GtkApp& app;
  WindowRecord& window;  // the calling window
  const nlohmann::json& args;
  std::string key;  // "group|command", for error texts
};
using Json = nlohmann::ordered_json;

// "updater|check": the offered update {version, currentVersion, notes, date}
// or null; the request runs on a task.
void run_updater_check(GtkApp& app, Answer answer);

[[nodiscard]] std::optional<CommandReply> run_app_command(std::string_view command, CommandCall& call);
[[nodiscard]] std::optional<CommandReply> run_window_command(std::string_view command, CommandCall& call);

// Argument helpers: the shell's argument error when the type is wrong.
[[nodiscard]] std::expected<std::string, std::string> string_arg(const CommandCall& call, std::string_view name);
[[nodiscard]] std::expected<double, std::string> number_arg(const CommandCall& call, std::string_view name);

}  // namespace shell::gtk
