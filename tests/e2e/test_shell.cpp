// The shell layer with the real configuration and start page, but with a
// scripted page-command handler in place of the program's own logic, so the
// start page's views can be driven end to end without a server.
//
// KORVELLA_TEST_COMMANDS_FOR_TESTING names a JSON file such as
//   {"starten": [{"ok": null}, {"err": "Fehlertext"}], "update_stand": [...]}
// whose replies are used in order per command, the last one repeating; a
// command the file does not name has no handler. The file is read at every
// call. A reply {"restart": "<file>"} restarts the program (answering null)
// when that file does not exist yet, and creates it, so the restarted program
// answers null. A reply {"dialog": {"title", "message", "ok", "cancel"}}
// answers null and shows that message dialog over the window from a
// background task, which logs the answer as "<dialog-answer>" {"answer"}.
// A reply {"menu": {"id", "label", "accelerator"}} installs a menu bar with
// one submenu "Probe": that custom item, a separator and the predefined
// Services item (answering the shell's error, if any); {"relabel": {"id",
// "text"}} relabels an item from a background task. Menu events are logged
// as "<menu-event>" {"id"}.
// KORVELLA_TEST_CALL_LOG_FOR_TESTING names a file that gets one JSON
// line {"name", "args", "ms"} per call (ms: monotonic milliseconds), and a
// line named "<second-instance>" with {"argv", "cwd"} per second launch.
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "config/app_context.hpp"
#include "config/start_page_assets.hpp"
#include "shell/builder.hpp"
#include "shell/fatal.hpp"

namespace {

using Json = nlohmann::ordered_json;

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void log_call(std::string_view name, const nlohmann::json& args) {
  const std::string path = env_or_empty("KORVELLA_TEST_CALL_LOG_FOR_TESTING");
  if (path.empty()) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  Json line{{"name", name}, {"args", args}, {"ms", ms}};
  std::ofstream(path, std::ios::app) << line.dump() << '\n';
}

std::optional<Json> replies_for(std::string_view name) {
  const std::string path = env_or_empty("KORVELLA_TEST_COMMANDS_FOR_TESTING");
  if (path.empty()) return std::nullopt;
  std::ifstream file(path);
  Json script = Json::parse(file, nullptr, false);
  if (!script.is_object()) shell::fatal("test commands file is not a JSON object: " + path);
  const auto it = script.find(name);
  if (it == script.end() || !it->is_array() || it->empty()) return std::nullopt;
  return *it;
}

void ask_from_another_thread(shell::App& app, const Json& asked) {
  shell::MessageDialog dialog;
  dialog.title = asked.value("title", "");
  dialog.message = asked.value("message", "");
  dialog.ok_label = asked.value("ok", "OK");
  if (asked.contains("cancel")) dialog.cancel_label = asked["cancel"].get<std::string>();
  dialog.parent = "main";
  app.tasks().spawn([handle = app.handle(), dialog] {
    const bool answer = handle->message_dialog(dialog);
    log_call("<dialog-answer>", nlohmann::json{{"answer", answer}});
  });
}

shell::CommandReply install_menu(shell::App& app, const Json& item) {
  shell::CustomItem custom{item.value("id", ""), item.value("label", ""), true, std::nullopt};
  if (item.contains("accelerator")) custom.accelerator = item["accelerator"].get<std::string>();
  shell::MenuBar bar;
  bar.submenus.push_back(shell::Submenu{
      "Probe", true, {custom, shell::Separator{}, shell::PredefinedItem{shell::PredefinedKind::Services, "Dienste", {}}}});
  if (auto installed = app.set_app_menu(std::move(bar)); !installed) return std::unexpected(Json(installed.error()));
  return Json(nullptr);
}

void relabel_from_another_thread(shell::App& app, const Json& item) {
  app.tasks().spawn([handle = app.handle(), id = item.value("id", ""), text = item.value("text", "")] {
    (void)handle->set_menu_item_text(shell::MenuItemHandle{id}, text);
  });
}

std::optional<shell::CommandReply> scripted(shell::App& app, std::string_view name, const nlohmann::json& args) {
  static std::map<std::string, std::size_t, std::less<>> used;  // main thread only
  log_call(name, args);
  auto replies = replies_for(name);
  if (!replies) return std::nullopt;
  std::size_t& count = used[std::string(name)];
  const Json& reply = (*replies)[std::min(count, replies->size() - 1)];
  ++count;
  if (reply.contains("err")) return std::unexpected(reply["err"]);
  if (reply.contains("menu")) return install_menu(app, reply["menu"]);
  if (reply.contains("relabel")) {
    relabel_from_another_thread(app, reply["relabel"]);
    return Json(nullptr);
  }
  if (reply.contains("dialog")) {
    ask_from_another_thread(app, reply["dialog"]);
    return Json(nullptr);
  }
  if (reply.contains("restart")) {
    const std::filesystem::path marker = reply["restart"].get<std::string>();
    if (!std::filesystem::exists(marker)) {
      std::ofstream{marker};
      app.restart();
    }
    return Json(nullptr);
  }
  return reply.value("ok", Json(nullptr));
}

// A second launch is logged like a call, under a name no page can use.
void bring_back(shell::App& app, std::vector<std::string> args, std::string cwd) {
  log_call("<second-instance>", nlohmann::json{{"argv", args}, {"cwd", cwd}});
  (void)app.unminimize("main");
  (void)app.focus("main");
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  auto context = korvella::config::build_app_context(korvella::config::start_page_assets());
  if (!context) shell::fatal("test shell: " + context.error());
  shell::Builder builder;
  builder.single_instance(&bring_back)
      .plugin(shell::Plugin{"korvella-test", "window.__KORVELLA_TEST_PLUGIN__ = true;",
                            [](shell::App&, std::string_view, const shell::url::Url&) { return true; }})
      .invoke_handler(&scripted)
      .setup([](shell::App& app) -> shell::Result<void> {
        app.set_menu_event_hook([](shell::App&, const shell::MenuEvent& event) {
          log_call("<menu-event>", nlohmann::json{{"id", event.id}});
        });
        return {};
      });
  auto app = shell::build_application(std::move(builder).take_parts(), std::move(*context));
  if (!app) shell::fatal("test shell could not be built: " + app.error());
  (*app)->run([](shell::App&, const shell::RunEvent&) {});
}
