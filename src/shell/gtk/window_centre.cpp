#include <gdk/x11/gdkx.h>

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/window_ops.hpp"

namespace shell::gtk {
namespace {

// GTK 4 has no placement call; on X11 the program may still move its own
// top-level window, which is what "centred" needs there.
void move_to_centre(GdkSurface* surface, int width, int height) {
  GdkDisplay* display = gdk_surface_get_display(surface);
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_surface_get_scale_factor(surface);
  const int x = area.x + (area.width - width) / 2;
  const int y = area.y + (area.height - height) / 2;
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale, y * scale);
}

// The first layout gives the surface its size; centre once, then let go.
void on_first_layout(GdkSurface* surface, int width, int height, gpointer) {
  g_signal_handlers_disconnect_by_func(surface, reinterpret_cast<gpointer>(&on_first_layout), nullptr);
  move_to_centre(surface, width, height);
}

void on_map(GtkWidget* widget, gpointer) {
  assert_main_thread("centre on map");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&on_map), nullptr);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (!surface || !GDK_IS_X11_DISPLAY(gdk_surface_get_display(surface))) return;
  g_signal_connect(surface, "layout", G_CALLBACK(&on_first_layout), nullptr);
}

}  // namespace

void centre_when_mapped(GtkWindow* window) {
  g_signal_connect(window, "map", G_CALLBACK(&on_map), nullptr);
}

}  // namespace shell::gtk
