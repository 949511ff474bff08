/*
 * Implements the FakeApp test double. Each shell::App call takes one mutex and appends to a record
 * or reads a knob. The window calls navigate, eval and current_url fail unless the window is
 * present and the label is "main". navigate, message_dialog, exit and restart notify a condition
 * variable, so wait_for_navigations can block until enough navigations arrive. Getters hand out
 * copies taken under the lock, so tests may read them while other threads still call in.
 */
#include "support/fake_app.hpp"

#include <stdlib.h>

#include <condition_variable>

namespace korvella::testing {

namespace {

// HTTPS to anything but this machine goes to a closed local port, so a test
// that reaches the built-in update endpoint never leaves the machine. Set
// before main, while no thread runs; a value from outside is kept.
const bool offline_environment = [] {
  // The 0 overwrite flag keeps any value already set in the environment.
  for (const char* name : {"https_proxy", "HTTPS_PROXY"}) ::setenv(name, "http://127.0.0.1:9", 0);
  for (const char* name : {"no_proxy", "NO_PROXY"}) ::setenv(name, "127.0.0.1,localhost", 0);
  // The value only exists to run this lambda during static initialisation.
  return true;
}();
}  // namespace

FakeApp::FakeApp(korvella::config::AppContext context) : context_(std::move(context)) {}

FakeApp::~FakeApp() = default;

// The context comes from an empty asset table; if it cannot be built, creation throws with the
// error text.
std::shared_ptr<FakeApp> FakeApp::create() {
  auto context = korvella::config::build_app_context(shell::AssetTable{});
  if (!context) throw std::runtime_error(context.error());
  return create(std::move(*context));
}

std::shared_ptr<FakeApp> FakeApp::create(korvella::config::AppContext context) {
  // new is used because the constructor is private, which std::make_shared cannot reach.
  return std::shared_ptr<FakeApp>(new FakeApp(std::move(context)));
}

bool FakeApp::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Only the label "main" ever exists.
  return window_present_ && label == "main";
}

shell::Result<void> FakeApp::navigate(std::string_view label, const shell::url::Url& target) {
  std::lock_guard lock(mutex_);
  if (!window_present_ || label != "main") return std::unexpected(std::string("window not found"));
  // Only asks for a load: the page shown stays until a test commits one.
  navigations_.push_back(target.href());
  // Wakes wait_for_navigations; current_url_ stays as it was.
  changed_.notify_all();
  return {};
}

shell::Result<void> FakeApp::eval(std::string_view label, std::string script) {
  std::lock_guard lock(mutex_);
  if (!window_present_ || label != "main") return std::unexpected(std::string("window not found"));
  evals_.push_back(std::move(script));
  return {};
}

shell::Result<std::string> FakeApp::current_url(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!window_present_ || label != "main") return std::unexpected(std::string("window not found"));
  return current_url_;
}

// unminimize and focus record every call without checking the window or label, so callers must
// test window_exists first.
shell::Result<void> FakeApp::unminimize(std::string_view label) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("unminimize:" + std::string(label));
  return {};
}

shell::Result<void> FakeApp::focus(std::string_view label) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("focus:" + std::string(label));
  return {};
}

// The dialog is recorded before it is answered. Answers come from the queue in push order, and
// false is returned once the queue is empty.
bool FakeApp::message_dialog(const shell::MessageDialog& dialog) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back(dialog);
  changed_.notify_all();
  if (dialog_answers_.empty()) return false;
  bool answer = dialog_answers_.front();
  dialog_answers_.pop_front();
  return answer;
}

shell::Result<void> FakeApp::set_app_menu(shell::MenuBar menu) {
  std::lock_guard lock(mutex_);
  // A later menu replaces the earlier one.
  menu_ = std::move(menu);
  return {};
}

void FakeApp::set_menu_event_hook(shell::MenuEventHook hook) {
  std::lock_guard lock(mutex_);
  menu_hook_ = std::move(hook);
}

shell::Result<void> FakeApp::set_menu_item_text(const shell::MenuItemHandle& item, std::string text) {
  std::lock_guard lock(mutex_);
  relabels_.push_back({item.id, std::move(text)});
  return {};
}

// Only records the code; the process keeps running.
void FakeApp::exit(int code) {
  std::lock_guard lock(mutex_);
  exits_.push_back(code);
  changed_.notify_all();
}

void FakeApp::restart() {
  std::lock_guard lock(mutex_);
  ++restarts_;
  changed_.notify_all();
}

shell::Result<std::filesystem::path> FakeApp::resource_dir() {
  std::lock_guard lock(mutex_);
  // An explicit resource folder wins over root/resources.
  if (resource_dir_) return *resource_dir_;
  return root() / "resources";
}

shell::Result<std::filesystem::path> FakeApp::standard_folder(shell::StandardFolder which) {
  std::lock_guard lock(mutex_);
  // An injected error wins for every folder kind.
  if (folders_error_) return std::unexpected(*folders_error_);
  const auto& id = context_.config.identifier;
  switch (which) {
    case shell::StandardFolder::AppData: return root() / "data" / id;
    case shell::StandardFolder::AppConfig: return root() / "config" / id;
    case shell::StandardFolder::AppLog: return root() / "state" / id;
  }
  // Reached only for values outside the three listed kinds.
  return std::unexpected(std::string("unknown folder"));
}

void FakeApp::set_window_present(bool present) {
  std::lock_guard lock(mutex_);
  window_present_ = present;
}
void FakeApp::set_current_url(std::string url) {
  std::lock_guard lock(mutex_);
  current_url_ = std::move(url);
}
void FakeApp::set_resource_dir(std::filesystem::path dir) {
  std::lock_guard lock(mutex_);
  resource_dir_ = std::move(dir);
}
void FakeApp::set_folders_fail(std::string error) {
  std::lock_guard lock(mutex_);
  folders_error_ = std::move(error);
}
void FakeApp::push_dialog_answer(bool answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(answer);
}

std::vector<std::string> FakeApp::navigations() const {
  std::lock_guard lock(mutex_);
  return navigations_;
}
std::vector<std::string> FakeApp::window_calls() const {
  std::lock_guard lock(mutex_);
  return window_calls_;
}
std::vector<std::string> FakeApp::evals() const {
  std::lock_guard lock(mutex_);
  return evals_;
}
std::vector<shell::MessageDialog> FakeApp::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}
std::vector<FakeApp::Relabel> FakeApp::relabels() const {
  std::lock_guard lock(mutex_);
  return relabels_;
}
std::vector<int> FakeApp::exits() const {
  std::lock_guard lock(mutex_);
  return exits_;
}
int FakeApp::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}
std::optional<shell::MenuBar> FakeApp::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}
shell::MenuEventHook FakeApp::menu_hook() const {
  std::lock_guard lock(mutex_);
  return menu_hook_;
}

// The predicate is rechecked on each wake-up. The result is false if n navigations have not been
// recorded before timeout.
bool FakeApp::wait_for_navigations(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return navigations_.size() >= n; });
}

}  // namespace korvella::testing
