#pragma once
// The app handle of the GTK backend, with the backend's private state.
// Public members follow the thread contract of shell::App; members under
// "backend internals" are for the backend's own files and say where they run.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "shell/app_context.hpp"
#include "shell/builder.hpp"
#include "shell/guarded.hpp"
#include "shell/local_navigation.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/menu_model.hpp"
#include "shell/gtk/process_info.hpp"
#include "shell/platform_commands.hpp"

namespace shell::gtk {

// One window with its web view. Main thread only.
struct WindowRecord {
  std::string label;
  GObjectPtr<GtkWindow> window;
  GObjectPtr<WebKitWebView> view;
  std::string committed_uri;  // the address of the document the view shows
  LocalNavigationGate local_gate;
};

class GtkApp final : public App {
 public:
  GtkApp(BuilderParts parts, AppContext context, ProcessInfo process);
  ~GtkApp() override;

  // --- shell::App --------------------------------------------------------
  [[nodiscard]] const StateRegistry& states() const override { return *parts_.states; }
  [[nodiscard]] const AppContext& context() const override { return context_; }
  bool window_exists(std::string_view label) override;
  Result<void> navigate(std::string_view label, const url::Url& target) override;
  Result<void> eval(std::string_view label, std::string script) override;
  Result<std::string> current_url(std::string_view label) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  bool message_dialog(const MessageDialog& dialog) override;
  Result<void> set_app_menu(MenuBar menu) override;
  void set_menu_event_hook(MenuEventHook hook) override;
  Result<void> set_menu_item_text(const MenuItemHandle& item, std::string text) override;
  void exit(int code) override;
  void restart() override;
  [[nodiscard]] Result<std::filesystem::path> resource_dir() override;
  [[nodiscard]] Result<std::filesystem::path> standard_folder(StandardFolder which) override;
  [[nodiscard]] TaskRuntime& tasks() override { return tasks_; }

  // --- backend internals -------------------------------------------------
  // Any thread (constant after construction).
  [[nodiscard]] const BuilderParts& parts() const { return parts_; }
  [[nodiscard]] const ProcessInfo& process() const { return process_; }
  [[nodiscard]] bool automation() const { return automation_; }
  [[nodiscard]] const std::string& bridge_key() const { return bridge_key_; }
  // What the shell's own page commands act on (lives as long as the app).
  [[nodiscard]] CommandHost& commands() { return *commands_; }

  // Main thread only.
  void attach(GtkApplication* application);
  [[nodiscard]] GtkApplication* application() const { return application_.get(); }
  [[nodiscard]] WebKitWebContext* web_context();
  [[nodiscard]] WindowRecord* find_window(std::string_view label);
  WindowRecord& add_window(WindowRecord record);
  void remove_window(std::string_view label);
  [[nodiscard]] MenuState& menu() { return menu_; }
  // Calls the menu-event hook with the id (main thread).
  void deliver_menu_event(const std::string& id);

  // Run events and the end (main thread).
  void set_run_event_hook(RunEventHook hook) { run_event_hook_ = std::move(hook); }
  void deliver(const RunEvent& event);
  // ExitRequested, then the loop ends; a second request while ending is ignored.
  void request_exit(std::optional<int> code);
  [[nodiscard]] int exit_code() const { return exit_code_; }
  [[nodiscard]] bool restart_requested() const { return restart_requested_; }
  void mark_restart() { restart_requested_ = true; }

 private:
  // Checks the label now and runs op on that window's record on the main
  // thread, if the window is still there by then.
  Result<void> post_to_window(std::string_view label, std::function<void(WindowRecord&)> op);

  BuilderParts parts_;
  AppContext context_;
  ProcessInfo process_;
  bool automation_;
  std::string bridge_key_;
  TaskRuntime tasks_{2};
  std::unique_ptr<CommandHost> commands_;

  GObjectPtr<GtkApplication> application_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, WindowRecord, std::less<>> windows_;
  Guarded<std::set<std::string, std::less<>>> window_labels_;  // for other threads
  MenuState menu_;
  Guarded<MenuEventHook> menu_hook_;

  RunEventHook run_event_hook_;
  bool exiting_ = false;
  int exit_code_ = 0;
  bool restart_requested_ = false;
};

}  // namespace shell::gtk
