#include <cmath>

#include "shell/gtk/bridge.hpp"
#include "shell/gtk/labelled_signal.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/window_ops.hpp"
#include "shell/local_scheme.hpp"
#include "shell/page_call.hpp"

namespace shell::gtk {
namespace {

// Window settings name the start document relative to the local scheme's root.
std::string start_address(const std::string& url_setting) {
  if (url::parse(url_setting)) return url_setting;
  return std::string(LOCAL_SCHEME) + "://" + std::string(LOCAL_HOST) + "/" + url_setting;
}

// A page that the window leaves for another site stays suspended in the
// back/forward cache, with a whole web process of its own. The window never
// returns to a local page that way (the local gate refuses it), so a local
// page is not kept; the server's pages keep the cache for their own history.
void keep_in_page_cache_unless_local(WebKitWebView* view, const std::string& committed) {
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), is_local_address(committed) ? FALSE : TRUE);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Labelled* data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (auto* record = data->app->find_window(data->label)) {
    const char* uri = webkit_web_view_get_uri(view);
    record->committed_uri = uri ? uri : "";
    keep_in_page_cache_unless_local(view, record->committed_uri);
  }
}

// The page (or the automation driving it) asked to close: close the window.
void on_view_close(WebKitWebView*, Labelled* data) {
  if (auto* record = data->app->find_window(data->label)) gtk_window_destroy(record->window.get());
}

// GTK takes a window out of the application when it is destroyed, whoever
// asked; the record goes with it and drops the last references.
void on_window_removed(GtkApplication* application, GtkWindow* window, Labelled* data) {
  auto* record = data->app->find_window(data->label);
  if (!record || record->window.get() != window) return;
  data->app->remove_window(data->label);
  g_signal_handlers_disconnect_by_data(application, data);  // frees data
}

int whole_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

GObjectPtr<WebKitWebView> make_web_view(GtkApp& app, const std::string& label) {
  WebKitWebContext* context = app.web_context();
  WebKitNetworkSession* session = app.automation() ? webkit_web_context_get_network_session_for_automation(context)
                                                   : webkit_network_session_get_default();
  auto content = make_content_manager(app, label);
  auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
                            "user-content-manager", content.get(), "is-controlled-by-automation",
                            app.automation() ? TRUE : FALSE, nullptr);
  return GObjectPtr<WebKitWebView>::ref(WEBKIT_WEB_VIEW(view));
}

}  // namespace

Result<void> create_window(GtkApp& app, const WindowSettings& settings) {
  assert_main_thread("create_window");
  if (app.find_window(settings.label)) return std::unexpected("window `" + settings.label + "` already exists");

  auto view = make_web_view(app, settings.label);
  auto* widget = gtk_application_window_new(app.application());
  auto window = GObjectPtr<GtkWindow>::ref(GTK_WINDOW(widget));
  gtk_window_set_title(window.get(), settings.title.c_str());
  gtk_window_set_default_size(window.get(), whole_pixels(settings.width), whole_pixels(settings.height));
  if (settings.min_width || settings.min_height)
    gtk_widget_set_size_request(widget, settings.min_width ? whole_pixels(*settings.min_width) : -1,
                                settings.min_height ? whole_pixels(*settings.min_height) : -1);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), TRUE);
  gtk_window_set_child(window.get(), GTK_WIDGET(view.get()));
  if (settings.center) centre_when_mapped(window.get());

  WindowRecord& record = app.add_window(WindowRecord{settings.label, window, view, {}, {}});
  connect_labelled(view.get(), "load-changed", &on_load_changed, app, settings.label);
  connect_labelled(view.get(), "close", &on_view_close, app, settings.label);
  connect_labelled(app.application(), "window-removed", &on_window_removed, app, settings.label);
  connect_navigation_hooks(app, record);
  add_window_actions(app, record);

  load_address(record, start_address(settings.url));
  if (settings.visible) gtk_window_present(window.get());
  return {};
}

}  // namespace shell::gtk
