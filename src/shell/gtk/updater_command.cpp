/*
 * Answers an update check. The "updater" plugin section is read from the config, and an updater is
 * built from it on a background task. The task checks once and posts the reply back to the main
 * thread to answer the page. The reply is null, the offered update, or an error text.
 */
#include <chrono>

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/platform_commands.hpp"
#include "shell/updater/updater.hpp"

namespace shell::gtk {
namespace {

constexpr std::chrono::seconds CHECK_TIMEOUT{20};

CommandReply check_once(const nlohmann::ordered_json& section, const SemVer& current, std::string extra_ca_file) {
  auto updater = updater::Updater::build(section, current, CHECK_TIMEOUT, std::move(extra_ca_file));
  if (!updater) return std::unexpected(Json(updater.error()));
  auto found = updater->check();
  if (!found) return std::unexpected(Json(found.error()));
  // found holds an optional: an empty one means no update is offered, answered as JSON null.
  if (!*found) return Json(nullptr);
  const updater::Update& update = **found;
  return Json{{"version", update.version},
              {"currentVersion", update.current_version},
              {"notes", update.notes ? Json(*update.notes) : Json(nullptr)},
              {"date", update.pub_date ? Json(*update.pub_date) : Json(nullptr)}};
}

}  // namespace

void run_updater_check(GtkApp& app, Answer answer) {
  assert_main_thread("run_updater_check");
  const auto& context = app.context();
  const auto section = context.config.plugins.find("updater");
  if (section == context.config.plugins.end())
    return answer(std::unexpected(Json(std::string("the updater is not configured"))));
  // The request blocks, so it runs on a task; the answer goes back to the
  // main thread, where the page's reply lives.
  app.tasks().spawn([section = *section, current = context.package.version, ca = context.updater_extra_ca_file,
                     answer = std::move(answer)]() mutable {
    CommandReply reply = check_once(section, current, std::move(ca));
    // answer is invoked on the main thread, never on the task.
    post_to_main([answer = std::move(answer), reply = std::move(reply)] { answer(reply); });
  });
}

}  // namespace shell::gtk
