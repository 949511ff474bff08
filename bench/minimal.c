/* The smallest GTK 4 + WebKitGTK program that shows a page: the peer of the
 * launch benchmark.
 *
 *   bench_minimal [--two-page] <address>
 *
 * With --two-page it first shows a page of its own scheme that moves on to
 * the address at once, the shape of a start page that hands over to a server.
 */
#include <gtk/gtk.h>
#include <webkit/webkit.h>

static const char START_PAGE[] =
    "<!doctype html><meta charset=utf-8>"
    "<script>location.replace(new URLSearchParams(location.search).get('u'))</script>";

static const char* address;
static gboolean two_page;

static void serve_start_page(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(START_PAGE, sizeof START_PAGE - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof START_PAGE - 1, "text/html");
}

static void activate(GtkApplication* app, gpointer data) {
  (void)data;
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  if (two_page) {
    g_autofree char* escaped = g_uri_escape_string(address, NULL, FALSE);
    g_autofree char* start = g_strconcat("bench://localhost/start.html?u=", escaped, NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start);
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
  }
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  two_page = argc == 3 && g_str_equal(argv[1], "--two-page");
  if (argc != 2 + two_page) {
    g_printerr("usage: %s [--two-page] <address>\n", argv[0]);
    return 2;
  }
  address = argv[argc - 1];
  if (two_page) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bench", serve_start_page, NULL, NULL);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  }
  g_autoptr(GtkApplication) app = gtk_application_new("de.korvella.bench.minimal", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  return g_application_run(G_APPLICATION(app), 1, argv);
}
