#pragma once
// Signal handlers that need the app and the label of their window get both
// through one small record that GLib frees when the handler is disconnected.
#include <glib-object.h>

#include <memory>
#include <string>

namespace shell::gtk {

class GtkApp;

struct Labelled {
  GtkApp* app;  // lives until the process ends
  std::string label;
};

inline void drop_labelled(gpointer data, GClosure*) { std::unique_ptr<Labelled>(static_cast<Labelled*>(data)); }

// The handler's last parameter is Labelled*.
template <class Handler>
gulong connect_labelled(gpointer instance, const char* signal, Handler handler, GtkApp& app,
                        const std::string& label) {
  auto data = std::make_unique<Labelled>(Labelled{&app, label});
  return g_signal_connect_data(instance, signal, G_CALLBACK(handler), data.release(), &drop_labelled,
                               GConnectFlags{});
}

}  // namespace shell::gtk
