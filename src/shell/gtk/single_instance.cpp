/*
 * Uses GApplication registration to decide whether this process is the primary instance. A
 * secondary process re-runs the GApplication with its own argv, which forwards the launch to the
 * primary, and exits with the status it gets back. In the primary, the command-line signal runs
 * the start callback once for its own launch. Remote launches go to the second-instance hook on a
 * background task. Without that hook the application is non-unique, so every launch is primary.
 */
#include "shell/gtk/single_instance.hpp"

#include <cstdio>
#include <cstdlib>

#include "shell/gtk/main_thread.hpp"

namespace shell::gtk {
namespace {

constexpr const char* UNGUARDED_TEXT =
    "Korvella: kein D-Bus-Sitzungsbus erreichbar, das Programm läuft ohne Schutz vor einem zweiten Start.\n";

struct CommandLineData {
  GtkApp* app;
  std::function<void()> start;
};

void drop_command_line_data(gpointer data, GClosure*) {
  std::unique_ptr<CommandLineData>(static_cast<CommandLineData*>(data));
}

void forward_to_hook(GtkApp& app, GApplicationCommandLine* command_line) {
  const auto& hook = app.parts().second_instance;
  if (!hook) return;
  int argc = 0;
  GStrvPtr argv(g_application_command_line_get_arguments(command_line, &argc));
  std::vector<std::string> args(argv.get(), argv.get() + argc);
  const char* cwd = g_application_command_line_get_cwd(command_line);
  // The task gets its own copies of the arguments and folder, since it runs after this handler
  // returns; a null folder becomes "".
  app.tasks().spawn([handle = app.handle(), hook = *hook, args = std::move(args), cwd = std::string(cwd ? cwd : "")] {
    hook(*handle, args, cwd);
  });
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, CommandLineData* data) {
  assert_main_thread("command-line");
  if (!g_application_command_line_get_is_remote(command_line)) {
    // std::exchange empties start, so a later local command-line signal starts nothing again.
    if (auto start = std::exchange(data->start, nullptr)) start();
    return EXIT_SUCCESS;
  }
  forward_to_hook(*data->app, command_line);
  return EXIT_SUCCESS;
}

}  // namespace

GApplicationFlags instance_flags(const GtkApp& app) {
  auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // NON_UNIQUE skips the uniqueness check, so register_instance then reports Primary.
  if (!app.parts().second_instance) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  return flags;
}

Result<InstanceRole> register_instance(GtkApp& app) {
  assert_main_thread("register_instance");
  GApplication* application = G_APPLICATION(app.application());
  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected("the application could not be registered: " + text);
  }
  if (g_application_get_is_remote(application)) return InstanceRole::Secondary;
  // The notice is printed only when uniqueness was wanted but no bus connection exists.
  if (app.parts().second_instance && !g_application_get_dbus_connection(application)) std::fputs(UNGUARDED_TEXT, stderr);
  return InstanceRole::Primary;
}

void hand_over_to_running_instance(GtkApp& app) {
  auto argv = argv_of(app.process());
  // argc leaves out the trailing null pointer that argv_of appends.
  const int status = g_application_run(G_APPLICATION(app.application()), static_cast<int>(argv.size()) - 1, argv.data());
  std::fflush(nullptr);
  // _Exit skips destructors and atexit handlers, so output is flushed explicitly first.
  std::_Exit(status);
}

void connect_command_line(GtkApp& app, std::function<void()> start) {
  auto data = std::make_unique<CommandLineData>(CommandLineData{&app, std::move(start)});
  g_signal_connect_data(app.application(), "command-line", G_CALLBACK(&on_command_line), data.release(),
                        &drop_command_line_data, GConnectFlags{});
}

std::vector<char*> argv_of(const ProcessInfo& process) {
  std::vector<char*> argv;
  // The pointers refer into process.args, so the vector is valid only while that ProcessInfo lives
  // unchanged; the cast exists only because GLib takes char**.
  for (const auto& arg : process.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace shell::gtk
