#pragma once
// Real server processes for unit tests: a temporary bundle (an executable
// path beside a "node" link to the system's node, resources/server linked to
// the stand-in server), KORVELLA_DATA_DIR under the fake app's root, and
// environment knobs that are undone after each test.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "desktop/server_stop.hpp"
#include "desktop/startup.hpp"
#include "desktop/state.hpp"
#include "shell/process.hpp"
#include "shell/url/url.hpp"
#include "support/fake_app.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/wait_until.hpp"
#include "update/update_state.hpp"

namespace korvella::testing {

using namespace std::chrono_literals;

class ServerFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  void SetUp() override {
    app = FakeApp::create();
    app->registry().manage(desktop::make_app_state());
    app->registry().manage(std::make_shared<update::Updates>());
    bundle = app->root() / "bundle";
    std::filesystem::create_directories(bundle / "resources");
    std::filesystem::create_symlink(KORVELLA_NODE, bundle / "node");
    std::filesystem::create_directory_symlink(std::filesystem::path(KORVELLA_SOURCE_DIR) / "demo-server",
                                              bundle / "resources" / "server");
    shell::set_executable_path_for_testing(bundle / "korvella");
    app->set_resource_dir(bundle / "resources");
    data = app->root() / "data";
    set_env("KORVELLA_DATA_DIR", data.string());
  }

  void TearDown() override {
    desktop::stop_server(*app);
    // The readers hold the app; wait until they have ended.
    std::weak_ptr<FakeApp> left = app;
    app.reset();
    EXPECT_TRUE(wait_until([&] { return left.expired(); })) << "a reader thread did not end";
    env_.clear();
    shell::set_executable_path_for_testing(std::nullopt);
  }

  // The variable is put back as it was after the test.
  void set_env(const std::string& name, const std::string& value) { guard(name).set(value); }
  void unset_env(const std::string& name) { guard(name).unset(); }

  desktop::AppState& state() { return app->state<desktop::AppState>(); }

  pid_t server_pid() {
    auto process = state().process.lock();
    return process->child ? process->child->pid() : -1;
  }

  std::optional<std::string> recorded_url() {
    auto process = state().process.lock();
    return process->url;
  }

  std::filesystem::path log_path() const { return data / "protokoll" / "server.log"; }
  std::string log_text() const { return read_file(log_path()); }
  bool log_contains(std::string_view text) const { return log_text().find(text) != std::string::npos; }

  // The error view's text, from the last navigation's "fehler=" fragment.
  std::string shown_error() {
    auto navigations = app->navigations();
    if (navigations.empty()) return {};
    auto& last = navigations.back();
    auto at = last.find("#fehler=");
    if (at == std::string::npos) return {};
    return shell::url::percent_decode(std::string_view(last).substr(at + 8));
  }

  bool wait_for_error_view(std::chrono::milliseconds timeout = 15s) {
    return wait_until([&] { return !shown_error().empty(); }, timeout);
  }

  std::shared_ptr<FakeApp> app;
  std::filesystem::path bundle;
  std::filesystem::path data;

 private:
  ScopedEnv& guard(const std::string& name) { return env_.try_emplace(name, name).first->second; }

  std::map<std::string, ScopedEnv> env_;
};

}  // namespace korvella::testing
