#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "config/app_context.hpp"
#include "config/start_page_assets.hpp"
#include "desktop/startup.hpp"
#include "shell/fatal.hpp"

namespace korvella::desktop {
namespace {

using ContextResult = std::expected<shell::AppContext, std::string>;

struct ConfigJob {
  std::string version;
  std::optional<ContextResult> result;
};

// Builds the configuration on a thread with its own 8 MiB stack and waits for
// it at once: nothing else runs meanwhile.
ContextResult build_context_on_config_thread(std::string version) {
  ConfigJob job{std::move(version), std::nullopt};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) shell::fatal("configuration thread: attributes failed");
  if (pthread_attr_setstacksize(&attr, CONFIG_THREAD_STACK_BYTES) != 0)
    shell::fatal("configuration thread: stack size refused");
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* job = static_cast<ConfigJob*>(arg);
        job->result = config::build_app_context_with_version_for_testing(config::start_page_assets(), job->version);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) shell::fatal(std::string("configuration thread could not be started: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result) shell::fatal("configuration thread ended without a result");
  return std::move(*job.result);
}

[[noreturn]] void fail_start(const std::string& description) {
  shell::fatal(std::string(START_FAILURE_TEXT) + ": " + description);
}

[[noreturn]] void run_impl(std::string version) {
  auto builder = make_builder();
  auto context = build_context_on_config_thread(std::move(version));
  if (!context) fail_start(context.error());
  auto app = shell::build_application(std::move(builder).take_parts(), std::move(*context));
  if (!app) fail_start(app.error());
  (*app)->run(&on_run_event);
  std::abort();  // run never returns; the compiler cannot see that through the virtual call
}

}  // namespace

void run() { run_impl("1.0.1"); }

void run_with_version_for_testing(std::string version) { run_impl(std::move(version)); }

}  // namespace korvella::desktop
