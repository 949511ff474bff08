#pragma once
// The app handle: everything the program's own logic asks of the desktop
// shell. The GTK backend implements it for the real program; unit tests use
// a fake that records what was asked.
//
// Thread contract: every member may be called from any thread unless its
// comment says otherwise. The backend carries window, web-view and menu work
// over to its main thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_context.hpp"
#include "shell/dialog.hpp"
#include "shell/menu.hpp"
#include "shell/state_registry.hpp"
#include "shell/task_runtime.hpp"
#include "shell/url/url.hpp"

namespace shell {

template <class T>
using Result = std::expected<T, std::string>;

enum class StandardFolder { AppData, AppConfig, AppLog };

class App;
using AppHandle = std::shared_ptr<App>;
using MenuEventHook = std::function<void(App&, const MenuEvent&)>;

class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;

  // A handle to give to threads and tasks that outlive the caller's frame.
  [[nodiscard]] AppHandle handle() { return shared_from_this(); }

  template <class T>
  [[nodiscard]] T& state() const {
    return states().get<T>();
  }
  [[nodiscard]] virtual const StateRegistry& states() const = 0;

  [[nodiscard]] virtual const AppContext& context() const = 0;

  // --- windows and web views, by label ---------------------------------
  // True when the window with this label exists and holds its web view.
  [[nodiscard]] virtual bool window_exists(std::string_view label) = 0;
  // Does not wait for the page to load.
  virtual Result<void> navigate(std::string_view label, const url::Url& target) = 0;
  // Does not wait for the script to run.
  virtual Result<void> eval(std::string_view label, std::string script) = 0;
  // The address of the document shown now, not that of a load under way.
  // From another thread it waits for the main thread's answer.
  virtual Result<std::string> current_url(std::string_view label) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  virtual Result<void> focus(std::string_view label) = 0;

  // --- dialogs -----------------------------------------------------------
  // Shows the dialog on the main thread and blocks the caller until it is
  // answered; true only for the ok button. Never call on the main thread.
  virtual bool message_dialog(const MessageDialog& dialog) = 0;

  // --- menu --------------------------------------------------------------
  // Main thread only (the setup hook).
  virtual Result<void> set_app_menu(MenuBar menu) = 0;
  virtual void set_menu_event_hook(MenuEventHook hook) = 0;
  virtual Result<void> set_menu_item_text(const MenuItemHandle& item, std::string text) = 0;

  // --- lifecycle -----------------------------------------------------------
  // Ends the event loop; the exit event follows, then the process ends with code.
  virtual void exit(int code) = 0;
  // Ends the program through the normal exit, then starts the executable at
  // the same path again (where an installed update now stands).
  virtual void restart() = 0;

  // --- paths and services --------------------------------------------------
  [[nodiscard]] virtual Result<std::filesystem::path> resource_dir() = 0;
  [[nodiscard]] virtual Result<std::filesystem::path> standard_folder(StandardFolder which) = 0;
  [[nodiscard]] virtual TaskRuntime& tasks() = 0;
};

}  // namespace shell
