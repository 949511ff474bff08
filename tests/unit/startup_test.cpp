/*
 * Checks what make_builder sets up and how on_second_instance reacts to a later launch. The
 * builder's parts record registrations in order, along with the single plugin and the managed
 * states, so both can be read back without running an app. The second-instance tests use a FakeApp
 * and compare its recorded window calls.
 */
#include "desktop/startup.hpp"

#include <gtest/gtest.h>

#include "desktop/state.hpp"
#include "support/fake_app.hpp"
#include "update/update_state.hpp"

namespace korvella::desktop {
namespace {

TEST(Startup, RegistersInOrder) {
  auto builder = make_builder();
  const auto& parts = builder.parts();
  // "state" appears twice because two states are managed, AppState and update::Updates, as the has
  // checks below confirm.
  EXPECT_EQ(parts.registrations,
            (std::vector<std::string>{"single-instance", "updater", "dialog", "plugin:korvella-shop", "state", "state"}));
  ASSERT_EQ(parts.plugins.size(), 1u);
  EXPECT_EQ(parts.plugins[0].init_script,
            "window.__KORVELLA_DESKTOP__ = Object.freeze({ shopImBrowser: true });");
  EXPECT_TRUE(parts.states->has<AppState>());
  EXPECT_TRUE(parts.states->has<update::Updates>());
  EXPECT_TRUE(parts.invoke_handler);
  EXPECT_TRUE(parts.second_instance);
}

TEST(Startup, InitialStateValues) {
  auto builder = make_builder();
  auto& state = builder.parts().states->get<AppState>();
  {
    auto process = state.process.lock();
    EXPECT_FALSE(process->child);
    EXPECT_FALSE(process->stdin_pipe);
    EXPECT_FALSE(process->url);
    EXPECT_FALSE(process->stopping);
  }
  EXPECT_TRUE(state.pending_replies.lock()->empty());
  // Request ids start at zero.
  EXPECT_EQ(state.next_request_id.load(), 0u);
  auto& updates = builder.parts().states->get<update::Updates>();
  EXPECT_TRUE(std::holds_alternative<update::Idle>(*updates.pending.lock()));
  auto status = updates.status.lock();
  EXPECT_EQ(status->phase, "ruhe");
  EXPECT_EQ(status->version, "");
  EXPECT_FALSE(status->prozent);
  EXPECT_FALSE(*updates.busy.lock());
  EXPECT_FALSE(*updates.menu_item.lock());
}

// EXPECT_DEATH runs the body in a child process, and managing a second AppState must end it with
// "registered twice".
TEST(Startup, SecondRegistrationOfAStateTypeIsFatal) {
  EXPECT_DEATH(
      {
        auto builder = make_builder();
        builder.manage_shared(std::make_shared<AppState>());
      },
      "registered twice");
}

// With no window, the arguments and folder are ignored and nothing is recorded, not even
// unminimize or focus.
TEST(Startup, SecondInstanceWithoutWindowDoesNothing) {
  auto app = testing::FakeApp::create();
  app->set_window_present(false);
  on_second_instance(*app, {"--extra", "x"}, "/tmp");
  EXPECT_TRUE(app->navigations().empty());
  EXPECT_TRUE(app->evals().empty());
  EXPECT_TRUE(app->window_calls().empty());
}

// The arguments and working folder do not lead to a navigation, and the window is unminimised
// before it is focused.
TEST(Startup, SecondInstanceUnminimisesThenFocuses) {
  auto app = testing::FakeApp::create();
  on_second_instance(*app, {"--egal"}, "/anderswo");
  EXPECT_EQ(app->window_calls(), (std::vector<std::string>{"unminimize:main", "focus:main"}));
  EXPECT_TRUE(app->navigations().empty());
}

}  // namespace
}  // namespace korvella::desktop
