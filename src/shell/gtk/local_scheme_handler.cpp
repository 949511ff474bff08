/*
 * Serves the app's local URI scheme from bundled assets inside WebKit. register_local_scheme
 * installs answer_request as the scheme handler, with the GtkApp as its user data, and marks the
 * scheme secure. Each request is parsed and checked against the one local host with no port, then
 * looked up through serve_local. A hit is answered with status 200 and an in-memory stream
 * carrying the content type and, when present, a Content-Security-Policy header. Any miss ends the
 * request with a not-found error.
 */
#include <libsoup/soup.h>

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/local_scheme.hpp"
#include "shell/url/url.hpp"

namespace shell::gtk {
namespace {

using HeadersPtr = Owned<SoupMessageHeaders, soup_message_headers_unref>;

void fail(WebKitURISchemeRequest* request, const std::string& why) {
  // Both misses report G_IO_ERROR_NOT_FOUND; only the message text tells a bad address from a
  // missing file.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
  assert_main_thread("local scheme request");
  auto& app = *static_cast<GtkApp*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A null URI is parsed as the empty string rather than dereferenced.
  auto parsed = url::parse(uri ? uri : "");
  // Only the one local host is served.
  if (!parsed || parsed->hostname() != LOCAL_HOST || !parsed->port().empty())
    return fail(request, "no such local address");
  const auto& context = app.context();
  auto response = serve_local(context.assets, context.config.csp, parsed->pathname());
  if (!response) return fail(request, "no such local file");

  // g_bytes_new copies the body, so the stream does not depend on response after this function
  // returns.
  auto bytes = Owned<GBytes, g_bytes_unref>(g_bytes_new(response->body.data(), response->body.size()));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response->body.size())));
  webkit_uri_scheme_response_set_status(answer.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(answer.get(), response->content_type.c_str());
  if (response->csp) {
    HeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_append(headers.get(), "Content-Security-Policy", response->csp->c_str());
    // The response takes over the headers.
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers.release());
  }
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace

void register_local_scheme(GtkApp& app) {
  assert_main_thread("register_local_scheme");
  WebKitWebContext* context = app.web_context();
  const std::string scheme(LOCAL_SCHEME);
  // The app pointer is kept as user data with no destroy notify, so the GtkApp must outlive the
  // web context.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &answer_request, &app, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

}  // namespace shell::gtk
