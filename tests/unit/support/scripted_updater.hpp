#pragma once
// A scripted application updater for tests of the update management, put in
// place through UpdaterFactoryForTesting, and helpers around the fake app.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "desktop/server_start.hpp"
#include "desktop/server_stop.hpp"
#include "desktop/startup.hpp"
#include "desktop/state.hpp"
#include "support/fake_app.hpp"
#include "support/files.hpp"
#include "update/update_state.hpp"
#include "update/updater_access.hpp"

namespace korvella::testing {

using update::AvailableUpdate;

struct UpdaterScript {
  using Chunks = std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>>;

  std::optional<std::string> build_error;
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
    if (script_->on_download) script_->on_download();
    for (const auto& [length, total] : script_->chunks) on_chunk(length, total);
    if (script_->download_error) return std::unexpected(*script_->download_error);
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
        script->build_timeout = timeout;
        if (script->build_error) return std::unexpected(*script->build_error);
        return std::make_unique<ScriptedUpdater>(script);
      }}));
  return script;
}

// A fake app with both managed states.
inline std::shared_ptr<FakeApp> update_app(std::optional<shell::AppContext> context = std::nullopt) {
  auto app = context ? FakeApp::create(std::move(*context)) : FakeApp::create();
  app->registry().manage(desktop::make_app_state());
  app->registry().manage(std::make_shared<update::Updates>());
  return app;
}

inline AvailableUpdate offer(std::string version = "1.0.2", std::optional<std::string> notes = "Fehler behoben") {
  AvailableUpdate u;
  u.current_version = "1.0.1";
  u.version = std::move(version);
  u.notes = std::move(notes);
  u.download_url = "https://127.0.0.1:1/files/p.tar.gz";
  u.signature = "c2ln";
  return u;
}

inline update::UpdateStatus status_of(shell::App& app) { return *app.state<update::Updates>().status.lock(); }

// The window's navigations without the error views of failed starts.
inline std::vector<std::string> navigations_without_error_views(const FakeApp& app) {
  std::vector<std::string> kept;
  for (auto& href : app.navigations())
    if (href.find("#fehler=") == std::string::npos) kept.push_back(href);
  return kept;
}

// Starts the built-in server and waits for its ready line and, with
// wait_for_page, for the window to show its page. Tests that run side by
// side may pick port 51810 at the same moment; the one that loses it ends at
// once, and a new start takes another port.
inline bool start_server_until_ready(FakeApp& app, bool wait_for_page = true) {
  auto& state = app.state<desktop::AppState>();
  for (int attempt = 0; attempt < 3; ++attempt) {
    desktop::stop_server(app);
    if (!desktop::start_server(app)) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<std::string> url;
      {
        auto process = state.process.lock();
        if (!process->child) break;  // ended before it was ready
        url = process->url;
      }
      if (url) {
        auto shown = navigations_without_error_views(app);
        if (!wait_for_page || std::find(shown.begin(), shown.end(), *url) != shown.end()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return false;
}

inline std::string server_log(shell::App& app) {
  auto folder = desktop::log_folder(app);
  return folder ? read_file(*folder / "server.log") : std::string();
}

}  // namespace korvella::testing
