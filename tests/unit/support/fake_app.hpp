#pragma once
// An app handle for unit tests: records what was asked, answers dialogs from
// a script, and keeps the platform folders under a temporary root.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "shell/app.hpp"
#include "support/files.hpp"

namespace korvella::testing {

class FakeApp : public shell::App {
 public:
  // Creates a fresh temporary root; the context is the built-in one unless given.
  static std::shared_ptr<FakeApp> create();
  static std::shared_ptr<FakeApp> create(korvella::config::AppContext context);
  ~FakeApp() override;

  shell::StateRegistry& registry() { return *states_; }
  [[nodiscard]] const shell::StateRegistry& states() const override { return *states_; }
  [[nodiscard]] const korvella::config::AppContext& context() const override { return context_; }

  bool window_exists(std::string_view label) override;
  shell::Result<void> navigate(std::string_view label, const shell::url::Url& target) override;
  shell::Result<void> eval(std::string_view label, std::string script) override;
  shell::Result<std::string> current_url(std::string_view label) override;
  shell::Result<void> unminimize(std::string_view label) override;
  shell::Result<void> focus(std::string_view label) override;
  bool message_dialog(const shell::MessageDialog& dialog) override;
  shell::Result<void> set_app_menu(shell::MenuBar menu) override;
  void set_menu_event_hook(shell::MenuEventHook hook) override;
  shell::Result<void> set_menu_item_text(const shell::MenuItemHandle& item, std::string text) override;
  void exit(int code) override;
  void restart() override;
  [[nodiscard]] shell::Result<std::filesystem::path> resource_dir() override;
  [[nodiscard]] shell::Result<std::filesystem::path> standard_folder(shell::StandardFolder which) override;
  [[nodiscard]] shell::TaskRuntime& tasks() override { return tasks_; }

  // --- knobs ---
  void set_window_present(bool present);
  void set_current_url(std::string url);  // the page shown (committed); navigate leaves it
  void set_resource_dir(std::filesystem::path dir);
  void set_folders_fail(std::string error);  // standard_folder then fails
  void push_dialog_answer(bool answer);       // default answer: false
  std::filesystem::path root() const { return root_.path(); }

  // --- records (copies, safe from any thread) ---
  struct Relabel {
    std::string id;
    std::string text;
  };
  std::vector<std::string> navigations() const;  // hrefs, in order
  std::vector<std::string> evals() const;
  std::vector<std::string> window_calls() const;  // "unminimize:main", "focus:main"
  std::vector<shell::MessageDialog> dialogs() const;
  std::vector<Relabel> relabels() const;
  std::vector<int> exits() const;
  int restarts() const;
  std::optional<shell::MenuBar> menu() const;
  shell::MenuEventHook menu_hook() const;
  // Waits up to timeout for the count of navigations to reach n.
  bool wait_for_navigations(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  FakeApp(korvella::config::AppContext context);
  TempDir root_;  // first made, last removed
  std::shared_ptr<shell::StateRegistry> states_ = std::make_shared<shell::StateRegistry>();
  korvella::config::AppContext context_;
  shell::TaskRuntime tasks_{4};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool window_present_ = true;
  std::string current_url_ = "korvella://localhost/index.html";
  std::optional<std::filesystem::path> resource_dir_;
  std::optional<std::string> folders_error_;
  std::deque<bool> dialog_answers_;
  std::vector<std::string> navigations_;
  std::vector<std::string> evals_;
  std::vector<std::string> window_calls_;
  std::vector<shell::MessageDialog> dialogs_;
  std::vector<Relabel> relabels_;
  std::vector<int> exits_;
  int restarts_ = 0;
  std::optional<shell::MenuBar> menu_;
  shell::MenuEventHook menu_hook_;
};

}  // namespace korvella::testing
