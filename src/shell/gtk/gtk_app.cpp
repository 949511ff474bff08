/*
 * Implements the GTK app handle. It owns the window records, the web context, the menu state and
 * the exit state, and it turns calls made from any thread into work on the main thread. Calls from
 * other threads check the label against a mutex-guarded set, then post the work, and the record is
 * looked up again when that work runs. Every exit path goes through request_exit, which delivers
 * ExitRequested once and quits the GtkApplication if attach has run.
 */
#include "shell/gtk/gtk_app.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "shell/bundle_layout.hpp"
#include "shell/folders.hpp"
#include "shell/gtk/command_host.hpp"
#include "shell/gtk/dialogs.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/run_event_log.hpp"
#include "shell/gtk/window_ops.hpp"

namespace shell::gtk {
namespace {

constexpr std::string_view AUTOMATION_SWITCH = "--automation";
// 32 random bytes give a 64-character hex key.
constexpr std::size_t BRIDGE_KEY_BYTES = 32;

std::string random_key() {
  unsigned char bytes[BRIDGE_KEY_BYTES];
  randombytes_buf(bytes, sizeof bytes);
  char hex[BRIDGE_KEY_BYTES * 2 + 1];
  // The buffer holds 64 hex digits plus the terminator that sodium_bin2hex writes.
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  // Wipes the raw bytes from the stack; the hex form lives on in the returned string.
  sodium_memzero(bytes, sizeof bytes);
  return hex;
}

bool has_automation_switch(const ProcessInfo& process) {
  // The search starts after the first argument and matches only the exact switch text.
  return std::find(process.args.begin() + 1, process.args.end(), AUTOMATION_SWITCH) != process.args.end();
}

std::string missing_window_text(std::string_view label) {
  return "window `" + std::string(label) + "` not found";
}

}  // namespace

// Members are initialized in declaration order, so automation_ reads process_ after it has been
// moved in. commands_ receives *this while the object is still being constructed.
GtkApp::GtkApp(BuilderParts parts, AppContext context, ProcessInfo process)
    : parts_(std::move(parts)),
      context_(std::move(context)),
      process_(std::move(process)),
      automation_(has_automation_switch(process_)),
      bridge_key_(random_key()),
      commands_(make_command_host(*this)) {}

GtkApp::~GtkApp() = default;

// --- windows -----------------------------------------------------------------

bool GtkApp::window_exists(std::string_view label) {
  // The lock is held only for the lookup. The answer can be stale as soon as it is returned.
  auto labels = window_labels_.lock();
  return labels->contains(label);
}

Result<void> GtkApp::post_to_window(std::string_view label, std::function<void(WindowRecord&)> op) {
  // The label is checked on the caller's thread. If the window closes before the task runs, op is
  // skipped while the caller has already been told success.
  if (!window_exists(label)) return std::unexpected(missing_window_text(label));
  // The label is copied into a string because the caller's view may not outlive the posted task.
  post_to_main([this, label = std::string(label), op = std::move(op)] {
    if (auto* record = find_window(label)) op(*record);
  });
  return {};
}

Result<void> GtkApp::navigate(std::string_view label, const url::Url& target) {
  return post_to_window(label, [href = target.href()](WindowRecord& record) { load_address(record, href); });
}

Result<void> GtkApp::eval(std::string_view label, std::string script) {
  return post_to_window(label, [script = std::move(script)](WindowRecord& record) { run_script(record, script); });
}

Result<std::string> GtkApp::current_url(std::string_view label) {
  // The lookup runs on the main thread because windows_ is main-thread only.
  return run_on_main([this, label = std::string(label)]() -> Result<std::string> {
    auto* record = find_window(label);
    if (!record) return std::unexpected(missing_window_text(label));
    // Not the web view's own address: during a load that is the one requested.
    return record->committed_uri;
  });
}

Result<void> GtkApp::unminimize(std::string_view label) { return post_to_window(label, unminimize_window); }

Result<void> GtkApp::focus(std::string_view label) { return post_to_window(label, focus_window); }

WebKitWebContext* GtkApp::web_context() {
  assert_main_thread("GtkApp::web_context");
  // Created on first use; later calls return the same context.
  if (!web_context_) web_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  return web_context_.get();
}

WindowRecord* GtkApp::find_window(std::string_view label) {
  assert_main_thread("GtkApp::find_window");
  // The transparent comparator lets a string_view key search without building a temporary string.
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

WindowRecord& GtkApp::add_window(WindowRecord record) {
  assert_main_thread("GtkApp::add_window");
  window_labels_.lock()->insert(record.label);
  auto label = record.label;
  // A record that already has this label is replaced. The returned reference points into the map.
  return windows_.insert_or_assign(label, std::move(record)).first->second;
}

void GtkApp::remove_window(std::string_view label) {
  assert_main_thread("GtkApp::remove_window");
  {
    auto labels = window_labels_.lock();
    // Erasing goes through find so that a string_view key works with the guarded set.
    if (auto it = labels->find(label); it != labels->end()) labels->erase(it);
  }
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  // Removing the last window requests exit with no code, which is stored as exit code 0.
  if (windows_.empty()) request_exit(std::nullopt);
}

void GtkApp::attach(GtkApplication* application) {
  assert_main_thread("GtkApp::attach");
  // ref rather than adopt, since the caller keeps its own reference to the application.
  application_ = GObjectPtr<GtkApplication>::ref(application);
  // Every attach starts with an empty menu bar model.
  menu_.bar = GObjectPtr<GMenu>::adopt(g_menu_new());
}

// --- dialogs -------------------------------------------------------------------

bool GtkApp::message_dialog(const MessageDialog& dialog) {
  assert_not_main_thread("GtkApp::message_dialog");
  return wait_for_message_dialog(*this, dialog);
}

// --- menu ----------------------------------------------------------------------

Result<void> GtkApp::set_app_menu(MenuBar menu) {
  assert_main_thread("GtkApp::set_app_menu");
  return install_menu(*this, menu);
}

void GtkApp::set_menu_event_hook(MenuEventHook hook) { *menu_hook_.lock() = std::move(hook); }

Result<void> GtkApp::set_menu_item_text(const MenuItemHandle& item, std::string text) {
  // Only on the main thread is the relabel's result returned. From other threads the change is
  // queued, success is reported at once, and any error is dropped.
  if (on_main_thread()) return relabel_menu_item(*this, item.id, text);
  post_to_main([this, id = item.id, text = std::move(text)] { (void)relabel_menu_item(*this, id, text); });
  return {};
}

void GtkApp::deliver_menu_event(const std::string& id) {
  assert_main_thread("GtkApp::deliver_menu_event");
  MenuEventHook hook = *menu_hook_.lock();  // a copy, so the hook may replace itself
  if (hook) hook(*this, MenuEvent{id});
}

// --- lifecycle -----------------------------------------------------------------

void GtkApp::exit(int code) {
  // An explicit code, so exit_code_ becomes that code rather than 0.
  post_to_main([this, code] { request_exit(code); });
}

void GtkApp::restart() {
  post_to_main([this] {
    // Marked before the exit request, so restart_requested is already true when the loop ends.
    mark_restart();
    request_exit(0);
  });
  // The process is replaced once the main loop has ended; a caller on another
  // thread must not go on as if nothing happened.
  if (!on_main_thread())
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void GtkApp::deliver(const RunEvent& event) {
  assert_main_thread("GtkApp::deliver");
  log_run_event_for_testing(event);
  if (run_event_hook_) run_event_hook_(*this, event);
}

void GtkApp::request_exit(std::optional<int> code) {
  assert_main_thread("GtkApp::request_exit");
  // Guards against a second request, such as a window closing while the app is exiting.
  if (exiting_) return;
  exiting_ = true;
  // No code becomes 0 for the process, but the event still carries the optional exactly as given.
  exit_code_ = code.value_or(0);
  deliver(RunEvent{RunEvent::Kind::ExitRequested, code});
  // Before attach there is no application to quit, so only the state changes and the event is
  // delivered.
  if (application_) g_application_quit(G_APPLICATION(application_.get()));
}

// --- paths -----------------------------------------------------------------------

Result<std::filesystem::path> GtkApp::resource_dir() {
  if (process_.executable.empty()) return std::unexpected(std::string("the path of the executable is unknown"));
  // For example, an executable at /x/app yields /x joined with BUNDLE_RESOURCES.
  return process_.executable.parent_path() / BUNDLE_RESOURCES;
}

Result<std::filesystem::path> GtkApp::standard_folder(StandardFolder which) {
  const auto env = process_env();
  // Resolves with Linux rules, the process environment, the home folder and the configured
  // identifier.
  return standard_folder_for(Platform::Linux, env, home_folder(env), context_.config.identifier, which);
}

}  // namespace shell::gtk
