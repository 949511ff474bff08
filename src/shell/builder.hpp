#pragma once
// Assembling the application: what the program registers with the shell,
// in the order it registers it. The backend builds and runs it.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/run_event.hpp"

namespace shell {

struct Plugin {
  std::string name;
  std::string init_script;  // runs at the start of every page of the window
  // Asked on the main thread before a web view follows a navigation;
  // false refuses it.
  std::function<bool(App&, std::string_view webview_label, const url::Url& target)> on_navigation;
};

// A page command's answer: a JSON reply, or a rejection carrying JSON.
// Ordered, so an object reply keeps its members in the order they were set.
using CommandReply = std::expected<nlohmann::ordered_json, nlohmann::ordered_json>;
// Returns none when the command is not the handler's (the shell then rejects
// it as a command without a handler). Called on the main thread.
using CommandHandler =
    std::function<std::optional<CommandReply>(App&, std::string_view name, const nlohmann::json& args)>;
using SetupHook = std::function<Result<void>(App&)>;
using SecondInstanceHook = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
using RunEventHook = std::function<void(App&, const RunEvent&)>;

struct BuilderParts {
  std::vector<std::string> registrations;  // names, in registration order
  std::optional<SecondInstanceHook> second_instance;
  bool updater = false;
  bool dialogs = false;
  std::vector<Plugin> plugins;
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  CommandHandler invoke_handler;
  SetupHook setup = [](App&) -> Result<void> { return {}; };
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop; never returns: the process ends from inside it.
  [[noreturn]] virtual void run(RunEventHook on_event) = 0;
};

class Builder {
 public:
  Builder& single_instance(SecondInstanceHook hook) {
    parts_.registrations.emplace_back("single-instance");
    parts_.second_instance = std::move(hook);
    return *this;
  }
  Builder& updater() {
    parts_.registrations.emplace_back("updater");
    parts_.updater = true;
    return *this;
  }
  Builder& dialogs() {
    parts_.registrations.emplace_back("dialog");
    parts_.dialogs = true;
    return *this;
  }
  Builder& plugin(Plugin plugin) {
    parts_.registrations.emplace_back("plugin:" + plugin.name);
    parts_.plugins.push_back(std::move(plugin));
    return *this;
  }
  template <class T>
  Builder& manage(T value) {
    parts_.registrations.emplace_back("state");
    parts_.states->manage<T>(std::make_shared<T>(std::move(value)));
    return *this;
  }
  template <class T>
  Builder& manage_shared(std::shared_ptr<T> value) {
    parts_.registrations.emplace_back("state");
    parts_.states->manage<T>(std::move(value));
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler) {
    parts_.invoke_handler = std::move(handler);
    return *this;
  }
  Builder& setup(SetupHook hook) {
    parts_.setup = std::move(hook);
    return *this;
  }

  [[nodiscard]] const BuilderParts& parts() const { return parts_; }
  [[nodiscard]] BuilderParts take_parts() && { return std::move(parts_); }

 private:
  BuilderParts parts_;
};

// Implemented by the backend. Fails with a description when the application
// cannot be built (for example, the main window cannot be created).
[[nodiscard]] std::expected<std::unique_ptr<Application>, std::string> build_application(
    BuilderParts parts, AppContext context);

}  // namespace shell
