/*
 * Adapts the GTK app to the CommandHost and CommandWindow interfaces that the shell's page
 * commands call. make_command_host binds a host to the app. The host's window() looks up a label
 * and wraps that record in a fresh GtkCommandWindow, which reads and changes the record's
 * GtkWindow and web view directly. The wrapper holds only a reference to the record, so it is
 * meant for the span of one command while the window exists. Each call fetches the GtkWindow anew
 * from the record.
 */
#include "shell/gtk/command_host.hpp"

#include "shell/gtk/dialogs.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/main_thread.hpp"

namespace shell::gtk {
namespace {

// Widget sizes are in logical units; scale_factor converts them to device pixels. For example, an
// 800×600 view at scale 2 covers 1600×1200 pixels.
PixelSize size_of(GtkWidget* widget) { return {gtk_widget_get_width(widget), gtk_widget_get_height(widget)}; }

class GtkCommandWindow final : public CommandWindow {
 public:
  explicit GtkCommandWindow(WindowRecord& record) : record_(record) {}

  [[nodiscard]] std::string label() const override { return record_.label; }
  [[nodiscard]] std::string title() override {
    const char* title = gtk_window_get_title(window());
    return title ? title : "";
  }
  [[nodiscard]] int scale_factor() override { return gtk_widget_get_scale_factor(GTK_WIDGET(window())); }
  // Content means the web view alone, while frame means the whole GtkWindow around it.
  [[nodiscard]] PixelSize content_size() override { return size_of(GTK_WIDGET(record_.view.get())); }
  [[nodiscard]] PixelSize frame_size() override { return size_of(GTK_WIDGET(window())); }

  [[nodiscard]] bool has(WindowFlag flag) override {
    GtkWindow* w = window();
    switch (flag) {
      case WindowFlag::Fullscreen: return gtk_window_is_fullscreen(w);
      // GtkWindow has no minimized getter, so the state flags of the toplevel surface are read
      // instead.
      case WindowFlag::Minimized: return has_state(GDK_TOPLEVEL_STATE_MINIMIZED);
      case WindowFlag::Maximized: return gtk_window_is_maximized(w);
      case WindowFlag::Focused: return gtk_window_is_active(w);
      case WindowFlag::Decorated: return gtk_window_get_decorated(w);
      case WindowFlag::Resizable: return gtk_window_get_resizable(w);
      case WindowFlag::Visible: return gtk_widget_get_visible(GTK_WIDGET(w));
    }
    // Reached only for a value outside the enumerators.
    return false;
  }

  void set_title(const std::string& title) override { gtk_window_set_title(window(), title.c_str()); }
  void set_default_size(PixelSize size) override { gtk_window_set_default_size(window(), size.width, size.height); }
  void close() override { gtk_window_close(window()); }
  void minimize() override { gtk_window_minimize(window()); }

  // As a press on a title bar would.
  Result<void> start_dragging() override {
    // A window that is not realized yet has no surface, and a display without a seat has no
    // pointer. Either case returns an error instead of moving the window.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window()));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window())));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!surface || !pointer) return std::unexpected(std::string("no pointer to drag the window with"));
    double x = 0, y = 0;
    // The pointer's current position inside the surface becomes the move's starting point.
    gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
    // Hands the move to the windowing system, as though the primary button had just been pressed
    // at that point.
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    return {};
  }

 private:
  GtkWindow* window() const { return record_.window.get(); }
  bool has_state(GdkToplevelState state) const {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window()));
    // A window without a surface yet reports no state.
    return surface && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & state) != 0;
  }

  // The record lives in GtkApp's window map; this wrapper neither copies nor owns it.
  WindowRecord& record_;
};

class GtkCommandHost final : public CommandHost {
 public:
  explicit GtkCommandHost(GtkApp& app) : app_(app) {}

  [[nodiscard]] App& app() override { return app_; }
  // Both flags come from the builder parts, which are fixed after construction.
  [[nodiscard]] bool has_dialogs() const override { return app_.parts().dialogs; }
  [[nodiscard]] bool has_updater() const override { return app_.parts().updater; }

  [[nodiscard]] std::unique_ptr<CommandWindow> window(std::string_view label) override {
    // Null for an unknown label, so callers can report a missing window.
    WindowRecord* record = app_.find_window(label);
    if (!record) return nullptr;
    return std::make_unique<GtkCommandWindow>(*record);
  }

  [[nodiscard]] std::string engine_version() override {
    // Reads the version of the WebKit library loaded at run time, not the version of the headers
    // it was built against.
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
  }

  void set_windows_visible(bool visible) override {
    // Walks every window that the GtkApplication tracks, shown or hidden.
    for (GList* item = gtk_application_get_windows(app_.application()); item; item = item->next)
      gtk_widget_set_visible(GTK_WIDGET(item->data), visible);
  }

  // Goes through GtkApp::request_exit, so a second request while exiting is ignored.
  void request_exit(int code) override { app_.request_exit(code); }

  void open_dialog(const MessageDialog& dialog, std::function<void(bool)> done) override {
    open_message_dialog(app_, dialog, std::move(done));
  }

  // The only host member that may be called from any thread.
  void post_to_main(std::function<void()> work) override { gtk::post_to_main(std::move(work)); }

 private:
  GtkApp& app_;
};

}  // namespace

std::unique_ptr<CommandHost> make_command_host(GtkApp& app) { return std::make_unique<GtkCommandHost>(app); }

}  // namespace shell::gtk
