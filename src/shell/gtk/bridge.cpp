/*
 * Builds the content manager of one web view. Page scripts are injected at document start in the
 * top frame, and a message channel that expects replies is registered. Each page message reaches
 * on_call, which pairs it with the window's permissions, the per-run key and the window's origin,
 * then hands it to answer_page_call. The reply goes back through answer_through, possibly later,
 * because platform commands finish by calling the Answer they were given. The window's label
 * travels to on_call in a Labelled record that GLib frees with the signal connection.
 */
#include "shell/gtk/bridge.hpp"

#include <memory>

#include "shell/gtk/labelled_signal.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/local_scheme.hpp"
#include "shell/page_call.hpp"
#include "shell/platform_commands.hpp"

namespace shell::gtk {
namespace {

using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;
using ReplyPtr = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

void add_script(WebKitUserContentManager* manager, const std::string& source, const char* const* allow_list) {
  // Top frame only and at document start, so these scripts run before any script of the page. A
  // null allow list means every address.
  UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// The key goes to local pages only; the bridge script takes it and removes
// the global before any script of the page runs.
std::string key_script(const std::string& key) {
  // The key is hex digits from random_key, so it needs no escaping inside the single-quoted
  // literal. configurable stays true so the property can be deleted later.
  return "Object.defineProperty(window, '__KORVELLA_KEY__', {value: '" + key +
         "', configurable: true, enumerable: false, writable: false});";
}

// Sends the answer back into the page; the reply object is released after.
Answer answer_through(ReplyPtr reply, GObjectPtr<JSCContext> js) {
  // ReplyPtr is move-only, so it sits behind a shared_ptr to keep the lambda copyable. The reply
  // is unreffed when the last copy of the answer goes away.
  auto shared = std::make_shared<ReplyPtr>(std::move(reply));
  return [shared, js](CommandReply result) {
    assert_main_thread("page call answer");
    const std::string text = reply_envelope(result);
    // The envelope is parsed as JSON in the page's own JS context, so the page receives a value
    // rather than a string.
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(js.get(), text.c_str()));
    webkit_script_message_reply_return_value(shared->get(), value.get());
  };
}

CallOrigin origin_of(GtkApp& app, const std::string& label) {
  // A label with no window keeps local false and an empty address.
  CallOrigin origin{false, {}, label, label};
  if (auto* record = app.find_window(label)) {
    origin.url = record->committed_uri;
    // Locality comes from the committed address, not from the one being loaded, so a pending load
    // cannot make a page count as local.
    origin.local = is_local_address(record->committed_uri);
  }
  return origin;
}

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, Labelled* data) {
  assert_main_thread("page call");
  GtkApp& app = *data->app;
  // Copied because the platform lambda keeps it after this handler returns.
  const std::string label = data->label;
  // A new reference lets the reply outlive this handler. The answer is built before any check, so
  // even a malformed message gets a reply.
  auto answer = answer_through(ReplyPtr(webkit_script_message_reply_ref(reply)),
                               GObjectPtr<JSCContext>::ref(jsc_value_get_context(message)));
  if (!jsc_value_is_string(message)) {
    answer(std::unexpected(nlohmann::ordered_json("invalid page call: not a text")));
    // TRUE tells WebKit that this handler takes care of the reply.
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(message));
  const CallContext context{app.context().permissions, app.bridge_key(), origin_of(app, label)};
  // Captures app by reference, which holds because the app lives until the process ends. It yields
  // nullopt when the builder supplied no invoke handler.
  const OwnCommands own = [&app](std::string_view name, const nlohmann::json& args) -> std::optional<CommandReply> {
    if (!app.parts().invoke_handler) return std::nullopt;
    return app.parts().invoke_handler(app, name, args);
  };
  const PlatformCommands platform = [&app, label](std::string_view group, std::string_view command,
                                                  const nlohmann::json& args, Answer done) {
    // Runs with the calling window's label, and may call done after on_call has returned.
    run_platform_command(app.commands(), label, group, command, args, std::move(done));
  };
  answer_page_call(context, text.get(), own, platform, answer);
  return TRUE;
}

}  // namespace

GObjectPtr<WebKitUserContentManager> make_content_manager(GtkApp& app, const std::string& label) {
  assert_main_thread("make_content_manager");
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Matches every path on the local scheme's host. The array below is null-terminated, as WebKit's
  // allow list expects.
  const std::string local_pages = std::string(LOCAL_SCHEME) + "://" + std::string(LOCAL_HOST) + "/*";
  const char* const local_only[] = {local_pages.c_str(), nullptr};
  const auto& context = app.context();
  if (context.config.global_api) {
    // The key script is restricted to local pages and added ahead of the global page scripts.
    add_script(manager.get(), key_script(app.bridge_key()), local_only);
    for (const auto& script : context.global_page_scripts) add_script(manager.get(), script, nullptr);
  }
  // Plugin init scripts go on every page, whether or not global_api is set.
  for (const auto& plugin : app.parts().plugins)
    if (!plugin.init_script.empty()) add_script(manager.get(), plugin.init_script, nullptr);

  // A null world name means the page's default script world. The signal detail below must equal
  // this channel name, or on_call never runs.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), BRIDGE_CHANNEL, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + BRIDGE_CHANNEL;
  connect_labelled(manager.get(), signal.c_str(), &on_call, app, label);
  return manager;
}

}  // namespace shell::gtk
