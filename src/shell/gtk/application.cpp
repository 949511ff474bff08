// Building and running the application on GTK: the one place where the
// process starts its event loop and where it ends.
#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/window_ops.hpp"

namespace shell {
namespace gtk {
namespace {

// Runs once, on the main thread, when the loop has taken the first launch:
// the window exists before the setup hook runs, and both come before any
// page command or menu event can be handled.
void start_running(GtkApp& app) {
  g_application_hold(G_APPLICATION(app.application()));  // the end comes from request_exit only
  // Windows take the menu bar's model when they are shown and follow its
  // changes, so the (still empty) model is in place before the first window.
  gtk_application_set_menubar(app.application(), G_MENU_MODEL(app.menu().bar.get()));
  const auto& window = app.context().config.window;
  if (window.create) {
    if (auto created = create_window(app, window); !created) {
      std::fprintf(stderr, "%s\n", created.error().c_str());
      return app.request_exit(EXIT_FAILURE);
    }
  }
  if (auto setup = app.parts().setup ? app.parts().setup(app) : Result<void>{}; !setup) {
    std::fprintf(stderr, "%s\n", setup.error().c_str());
    return app.request_exit(EXIT_FAILURE);
  }
  app.deliver(RunEvent{RunEvent::Kind::Ready, std::nullopt});
}

// Lets the next instance own the bus name at once instead of racing our end.
void release_bus_name(GtkApp& app) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app.application()));
  if (!bus) return;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", app.context().config.identifier.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

[[noreturn]] void relaunch(GtkApp& app) {
  release_bus_name(app);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  auto argv = argv_of(app.process());
  execv(app.process().executable.c_str(), argv.data());
  std::fprintf(stderr, "Korvella ließ sich nicht neu starten: %s\n", std::strerror(errno));
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

[[noreturn]] void finish(GtkApp& app) {
  assert_main_thread("finish");
  app.deliver(RunEvent{RunEvent::Kind::Exit, app.exit_code()});
  std::fflush(nullptr);
  if (app.restart_requested()) relaunch(app);
  // Threads of the program may still run; the process ends without running
  // static destructors under them.
  std::_Exit(app.exit_code());
}

class GtkApplicationRunner final : public Application {
 public:
  explicit GtkApplicationRunner(std::shared_ptr<GtkApp> app) : app_(std::move(app)) {}

  [[noreturn]] void run(RunEventHook on_event) override {
    assert_main_thread("Application::run");
    app_->set_run_event_hook(std::move(on_event));
    connect_command_line(*app_, [app = app_.get()] { start_running(*app); });
    auto argv = argv_of(app_->process());
    g_application_run(G_APPLICATION(app_->application()), static_cast<int>(argv.size()) - 1, argv.data());
    finish(*app_);
  }

 private:
  std::shared_ptr<GtkApp> app_;
};

}  // namespace
}  // namespace gtk

std::expected<std::unique_ptr<Application>, std::string> build_application(BuilderParts parts,
                                                                           AppContext context) {
  using namespace gtk;
  mark_main_thread();
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium could not be initialised"));
  const std::string identifier = context.config.identifier;
  if (!g_application_id_is_valid(identifier.c_str()))
    return std::unexpected("invalid application identifier `" + identifier + "`");
  if (!gtk_init_check()) return std::unexpected(std::string("GTK could not be initialised (no display?)"));

  auto app = std::make_shared<GtkApp>(std::move(parts), std::move(context), read_process_info());
  auto application = GObjectPtr<GtkApplication>::adopt(gtk_application_new(identifier.c_str(), instance_flags(*app)));
  app->attach(application.get());
  auto role = register_instance(*app);
  if (!role) return std::unexpected(role.error());
  if (*role == InstanceRole::Secondary) hand_over_to_running_instance(*app);

  register_local_scheme(*app);
  allow_automation_if_asked(*app);
  return std::make_unique<GtkApplicationRunner>(std::move(app));
}

}  // namespace shell
