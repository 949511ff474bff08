/*
 * Lets an automation session drive the app when the automation switch was given. The web context
 * is opened to automation or closed to it, depending on the switch. Each session it starts is told
 * the package's name and version, and it gets the main window's web view as its new browsing
 * context.
 */
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/web_context.hpp"

namespace shell::gtk {
namespace {

using ApplicationInfoPtr = Owned<WebKitApplicationInfo, webkit_application_info_unref>;

// The driver's new browsing context is the main window's web view: the
// program has one window and the driver tests that one.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // data is the GtkApp that on_automation_started connected. The result is null when no window
  // carries the configured main label.
  auto& app = *static_cast<GtkApp*>(data);
  auto* record = app.find_window(app.context().config.window.label);
  return record ? record->view.get() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  assert_main_thread("automation-started");
  auto& app = *static_cast<GtkApp*>(data);
  const auto& package = app.context().package;
  ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), package.name.c_str());
  // The three version parts are widened to guint64 because the setter takes them in that type.
  webkit_application_info_set_version(info.get(), static_cast<guint64>(package.version.major),
                                      static_cast<guint64>(package.version.minor),
                                      static_cast<guint64>(package.version.patch));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), &app);
}

}  // namespace

void allow_automation_if_asked(GtkApp& app) {
  assert_main_thread("allow_automation_if_asked");
  WebKitWebContext* context = app.web_context();
  // Automation is set to FALSE explicitly without the switch. The started handler is connected
  // only with the switch.
  webkit_web_context_set_automation_allowed(context, app.automation() ? TRUE : FALSE);
  if (app.automation()) g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), &app);
}

}  // namespace shell::gtk
