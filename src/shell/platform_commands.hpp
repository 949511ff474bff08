#pragma once
// The shell's own page commands ("group|command"), once the permission table
// has let them through. Routing, argument checks and replies live here; a
// backend supplies only the window and application primitives they act on.
// Main thread only, as page calls are.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/dialog.hpp"
#include "shell/page_call.hpp"

namespace shell {

// Logical pixels, as the windowing system counts them.
struct PixelSize {
  int width = 0;
  int height = 0;
};

enum class WindowFlag { Fullscreen, Minimized, Maximized, Focused, Decorated, Resizable, Visible };

// One window of the backend.
class CommandWindow {
 public:
  virtual ~CommandWindow() = default;
  [[nodiscard]] virtual std::string label() const = 0;
  [[nodiscard]] virtual std::string title() = 0;
  [[nodiscard]] virtual int scale_factor() = 0;
  [[nodiscard]] virtual PixelSize content_size() = 0;  // the web view
  [[nodiscard]] virtual PixelSize frame_size() = 0;    // the whole window
  [[nodiscard]] virtual bool has(WindowFlag flag) = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_default_size(PixelSize size) = 0;
  virtual void close() = 0;
  virtual void minimize() = 0;
  // Hands the pointer to the window manager for a move.
  virtual Result<void> start_dragging() = 0;
};

// The application of the backend.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  [[nodiscard]] virtual App& app() = 0;
  // Whether the program registered these command groups.
  [[nodiscard]] virtual bool has_dialogs() const = 0;
  [[nodiscard]] virtual bool has_updater() const = 0;
  // None when no window has this label.
  [[nodiscard]] virtual std::unique_ptr<CommandWindow> window(std::string_view label) = 0;
  [[nodiscard]] virtual std::string engine_version() = 0;
  virtual void set_windows_visible(bool visible) = 0;
  // Ends the event loop with this code, at once.
  virtual void request_exit(int code) = 0;
  // Shows the dialog; done gets true only for the ok button, once.
  virtual void open_dialog(const MessageDialog& dialog, std::function<void(bool)> done) = 0;
  // Queues work for the main thread. Safe from any thread.
  virtual void post_to_main(std::function<void()> work) = 0;
};

// Answers the command called from the window with this label, now or later,
// exactly once; an unknown command with command_not_found_text.
void run_platform_command(CommandHost& host, std::string_view label, std::string_view group,
                          std::string_view command, const nlohmann::json& args, Answer answer);

}  // namespace shell
