/*
 * A scripted updater and helpers for update tests on the fake app. UpdaterScript holds the answers
 * and counters, and use_scripted_updater registers a factory that builds a ScriptedUpdater sharing
 * that one script. Because the test and every built updater see the same object, a test can change
 * answers between flows and read the counts afterwards. Counters are changed under the script's
 * mutex, since flows may run on other threads. The remaining helpers build an app with both
 * managed states, a sample offer, and readers for status and server log.
 */
#pragma once
// A scripted application updater for tests of the update management, put in
// place through UpdaterFactoryForTesting, and helpers around the fake app.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/folders.hpp"
#include "desktop/state.hpp"
#include "fake_app.hpp"
#include "update/update_state.hpp"
#include "update/updater_access.hpp"
#include "updater_test_support.hpp"

namespace korvella::testing {

using update::AvailableUpdate;

struct UpdaterScript {
  using Chunks = std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>>;

  std::optional<std::string> build_error;
  // The default nullopt means a check finds no update.
  shell::Result<std::optional<AvailableUpdate>> check_result = std::nullopt;
  Chunks chunks;  // handed to the download's callback in order
  std::optional<std::string> download_error;
  std::optional<std::string> install_error;
  std::function<void()> on_download, on_install;  // see the state at those moments

  // What happened.
  mutable std::mutex mutex;
  int builds = 0, checks = 0, downloads = 0, installs = 0;
  std::optional<std::chrono::seconds> build_timeout, download_timeout;
};

class ScriptedUpdater final : public update::AppUpdater {
 public:
  explicit ScriptedUpdater(std::shared_ptr<UpdaterScript> script) : script_(std::move(script)) {}

  shell::Result<std::optional<AvailableUpdate>> check() override {
    std::lock_guard lock(script_->mutex);
    ++script_->checks;
    return script_->check_result;
  }

  shell::Result<shell::updater::Package> download(const AvailableUpdate& update,
                                                  const shell::updater::ChunkCallback& on_chunk) override {
    {
      std::lock_guard lock(script_->mutex);
      ++script_->downloads;
      script_->download_timeout = update.download_timeout;
    }
    // The hook runs after the lock is released, so it may read app state or throw; a throw leaves
    // download through the exception.
    if (script_->on_download) script_->on_download();
    // Chunks are reported before the error check, so a failing download still reports progress.
    for (const auto& [length, total] : script_->chunks) on_chunk(length, total);
    if (script_->download_error) return std::unexpected(*script_->download_error);
    // The returned package carries fixed bytes and is not verified.
    return shell::updater::Package::unverified_for_testing({1, 2, 3});
  }

  shell::Result<void> install(const AvailableUpdate&, const shell::updater::Package&) override {
    {
      std::lock_guard lock(script_->mutex);
      ++script_->installs;
    }
    if (script_->on_install) script_->on_install();
    if (script_->install_error) return std::unexpected(*script_->install_error);
    return {};
  }

 private:
  std::shared_ptr<UpdaterScript> script_;
};

inline std::shared_ptr<UpdaterScript> use_scripted_updater(FakeApp& app) {
  auto script = std::make_shared<UpdaterScript>();
  app.registry().manage(std::make_shared<update::UpdaterFactoryForTesting>(update::UpdaterFactoryForTesting{
      [script](shell::App&, std::chrono::seconds timeout) -> shell::Result<std::unique_ptr<update::AppUpdater>> {
        std::lock_guard lock(script->mutex);
        ++script->builds;
        // Records the timeout the flow builds the updater with.
        script->build_timeout = timeout;
        // A failing build still counts as a build.
        if (script->build_error) return std::unexpected(*script->build_error);
        return std::make_unique<ScriptedUpdater>(script);
      }}));
  return script;
}

// A fake app with both managed states.
inline std::shared_ptr<FakeApp> update_app(std::optional<config::AppContext> context = std::nullopt) {
  auto app = context ? FakeApp::create(std::move(*context)) : FakeApp::create();
  app->registry().manage(std::make_shared<desktop::AppState>());
  app->registry().manage(std::make_shared<update::Updates>());
  return app;
}

inline AvailableUpdate offer(std::string version = "1.0.2", std::optional<std::string> notes = "Fehler behoben") {
  AvailableUpdate u;
  // The running version shown in the confirmation dialog's first line.
  u.current_version = "1.0.1";
  u.version = std::move(version);
  u.notes = std::move(notes);
  u.download_url = "https://127.0.0.1:1/files/p.tar.gz";
  u.signature = "c2ln";
  return u;
}

inline update::UpdateStatus status_of(shell::App& app) { return *app.state<update::Updates>().status.lock(); }

inline std::string server_log(shell::App& app) {
  auto folder = desktop::log_folder(app);
  // With no log folder the result is an empty string.
  return folder ? updates::read_text(*folder / "server.log") : std::string();
}

}  // namespace korvella::testing
