/*
 * Answers the commands a page may send about its own window: queries of title, label, scale, sizes
 * and states, and changes such as title, size, close, minimize and starting a move.
 * run_window_command tries the queries first, then the changes; a name neither knows yields
 * nullopt so the caller can report it as not found. Replies are JSON values, null for changes, and
 * argument errors come back as an unexpected JSON string.
 */
#include <cmath>

#include "shell/gtk/platform_commands.hpp"

namespace shell::gtk {
namespace {

GtkWindow* window_of(CommandCall& call) { return call.window.window.get(); }

int scale_of(CommandCall& call) { return gtk_widget_get_scale_factor(GTK_WIDGET(window_of(call))); }

// Sizes go to the page in device pixels, as the page measures its screen.
Json physical_size(CommandCall& call, GtkWidget* widget) {
  const int scale = scale_of(call);
  // Example: a widget 400 logical pixels wide at scale 2 reports a width of 800.
  return Json{{"width", gtk_widget_get_width(widget) * scale}, {"height", gtk_widget_get_height(widget) * scale}};
}

bool has_state(CommandCall& call, GdkToplevelState state) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_of(call)));
  // A window with no surface yet counts as not being in the state; the state is a bit set, so the
  // mask tests one flag.
  return surface && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & state) != 0;
}

std::optional<CommandReply> query(std::string_view command, CommandCall& call) {
  GtkWindow* window = window_of(call);
  if (command == "title") {
    const char* title = gtk_window_get_title(window);
    // A window without a title answers with an empty string, not null.
    return Json(title ? title : "");
  }
  if (command == "get_window_label") return Json(call.window.label);
  if (command == "scale_factor") return Json(scale_of(call));
  // inner_size measures the web view alone; outer_size measures the whole window widget, menubar
  // included.
  if (command == "inner_size") return physical_size(call, GTK_WIDGET(call.window.view.get()));
  if (command == "outer_size") return physical_size(call, GTK_WIDGET(window));
  if (command == "is_fullscreen") return Json(static_cast<bool>(gtk_window_is_fullscreen(window)));
  if (command == "is_minimized") return Json(has_state(call, GDK_TOPLEVEL_STATE_MINIMIZED));
  if (command == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(window)));
  if (command == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(window)));
  if (command == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(window)));
  if (command == "is_resizable") return Json(static_cast<bool>(gtk_window_get_resizable(window)));
  if (command == "is_visible") return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window))));
  return std::nullopt;
}

CommandReply set_title(CommandCall& call) {
  auto title = string_arg(call, "title");
  // A bad or missing argument is returned as the page's error value and the title is left as it
  // was.
  if (!title) return std::unexpected(Json(title.error()));
  gtk_window_set_title(window_of(call), title->c_str());
  return Json(nullptr);
}

CommandReply set_size(CommandCall& call) {
  auto width = number_arg(call, "width");
  auto height = number_arg(call, "height");
  // When both arguments fail, only the width's error is reported.
  if (!width) return std::unexpected(Json(width.error()));
  if (!height) return std::unexpected(Json(height.error()));
  // Numbers are rounded to whole pixels, e.g. 799.5 becomes 800.
  gtk_window_set_default_size(window_of(call), static_cast<int>(std::lround(*width)),
                              static_cast<int>(std::lround(*height)));
  return Json(nullptr);
}

// Hands the pointer to the window manager for a move, as a press on a title
// bar would.
CommandReply start_dragging(CommandCall& call) {
  GtkWindow* window = window_of(call);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // Without a surface or pointer device the call fails with a message instead of starting a move.
  if (!surface || !pointer) return std::unexpected(Json(std::string("no pointer to drag the window with")));
  double x = 0, y = 0;
  // The pointer position is read relative to the surface, where the move begins; x and y stay 0 if
  // it cannot be read.
  gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  return Json(nullptr);
}

std::optional<CommandReply> change(std::string_view command, CommandCall& call) {
  if (command == "set_title") return set_title(call);
  if (command == "set_size") return set_size(call);
  if (command == "start_dragging") return start_dragging(call);
  // gtk_window_close goes through the close-request signal, as a click on the close button would.
  if (command == "close") gtk_window_close(window_of(call));
  else if (command == "minimize") gtk_window_minimize(window_of(call));
  else return std::nullopt;
  // Only close and minimize reach here; both answer null.
  return Json(nullptr);
}

}  // namespace

std::optional<CommandReply> run_window_command(std::string_view command, CommandCall& call) {
  // A query's reply, success or error, is returned as is; only an unknown query name falls through
  // to the changes.
  if (auto reply = query(command, call)) return reply;
  return change(command, call);
}

}  // namespace shell::gtk
