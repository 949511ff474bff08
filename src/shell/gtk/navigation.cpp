/*
 * Vets every navigation and new-window request of a web view. connect_navigation_hooks ties
 * decide-policy to the window's label. The handler lets WebKit's default decision stand only when
 * both the window's local gate and every plugin's navigation hook accept the target; otherwise the
 * request is ignored.
 */
#include "shell/gtk/labelled_signal.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/window_ops.hpp"

namespace shell::gtk {
namespace {

// False when a plugin refuses the target; a target the URL parser cannot read
// is left to the web view.
bool plugins_allow(GtkApp& app, const std::string& label, const char* uri) {
  if (!uri) return true;
  auto target = url::parse(uri);
  if (!target) return true;
  for (const Plugin& plugin : app.parts().plugins)
    if (plugin.on_navigation && !plugin.on_navigation(app, label, *target)) return false;
  return true;
}

bool local_scheme_allows(GtkApp& app, const std::string& label, WebKitNavigationAction* action, const char* uri) {
  if (!uri) return true;
  auto* record = app.find_window(label);
  if (!record) return false;  // the window is going
  // The gate also weighs whether this is a redirect and which URI that window last committed.
  return record->local_gate.allows(uri, webkit_navigation_action_is_redirect(action), record->committed_uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          Labelled* data) {
  assert_main_thread("on_decide_policy");
  // Other decision types, such as responses, return FALSE so WebKit decides them by default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The gate is checked first, so plugins only see targets it already allows.
  if (local_scheme_allows(*data->app, data->label, action, uri) && plugins_allow(*data->app, data->label, uri))
    return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void connect_navigation_hooks(GtkApp& app, WindowRecord& record) {
  connect_labelled(record.view.get(), "decide-policy", &on_decide_policy, app, record.label);
}

}  // namespace shell::gtk
