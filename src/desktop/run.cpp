#include <cstdlib>
#include <functional>
#include <future>

#include "config/app_context.hpp"
#include "config/start_page_assets.hpp"
#include "desktop/startup.hpp"
#include "shell/detached_thread.hpp"
#include "shell/fatal.hpp"

namespace korvella::desktop {
namespace {

using ContextResult = std::expected<shell::AppContext, std::string>;
using BuildContext = std::function<ContextResult(shell::AssetTable)>;

// Builds the configuration on a thread with its own 8 MiB stack and waits for
// it at once: nothing else runs meanwhile.
ContextResult build_context_on_config_thread(BuildContext build) {
  std::promise<ContextResult> done;
  auto result = done.get_future();
  shell::start_detached_thread(
      "configuration thread",
      [build = std::move(build), done = std::move(done)]() mutable {
        done.set_value(build(config::start_page_assets()));
      },
      CONFIG_THREAD_STACK_BYTES);
  return result.get();
}

[[noreturn]] void fail_start(const std::string& description) {
  shell::fatal(std::string(START_FAILURE_TEXT) + ": " + description);
}

[[noreturn]] void run_with(BuildContext build) {
  auto builder = make_builder();
  auto context = build_context_on_config_thread(std::move(build));
  if (!context) fail_start(context.error());
  auto app = shell::build_application(std::move(builder).take_parts(), std::move(*context));
  if (!app) fail_start(app.error());
  (*app)->run(&on_run_event);
  std::abort();  // run never returns; the compiler cannot see that through the virtual call
}

}  // namespace

void run() { run_with(&config::build_app_context); }

void run_with_version_for_testing(std::string version) {
  run_with([version = std::move(version)](shell::AssetTable assets) {
    return config::build_app_context_with_version_for_testing(assets, version);
  });
}

}  // namespace korvella::desktop
