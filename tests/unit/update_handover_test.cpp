// The hand-over between the first update check and the server's ready line,
// in both orders, with the stand-in server's real ready line.
#include <gtest/gtest.h>

#include "desktop/server_start.hpp"
#include "support/scripted_updater.hpp"
#include "support/server_fixture.hpp"
#include "update/update_checks.hpp"

namespace korvella::update {
namespace {

using namespace std::chrono_literals;

class Handover : public testing::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    script = testing::use_scripted_updater(*app);
    *app->state<Updates>().menu_item.lock() = shell::MenuItemHandle{"update"};
    *slot().lock() = Checking{};  // as the setup hook leaves it
  }

  shell::Guarded<PendingUpdate>& slot() { return app->state<Updates>().pending; }
  bool slot_is_idle() { return std::holds_alternative<Idle>(*slot().lock()); }

  // Waits for the ready line and then for the navigation that follows it
  // (at once, or after the declined offer).
  void start_and_wait_for_navigation() {
    ASSERT_TRUE(testing::start_server_until_ready(*app, false));
    ASSERT_TRUE(testing::wait_until([&] { return !shown().empty(); }));
  }
  std::vector<std::string> shown() { return testing::navigations_without_error_views(*app); }

  std::shared_ptr<testing::UpdaterScript> script;
};

TEST_F(Handover, UpdateFoundBeforeTheReadyLineIsOfferedInsteadOfTheServer) {
  script->check_result = testing::offer();
  startup_update_check(app);
  ASSERT_TRUE(std::holds_alternative<Parked>(*slot().lock()));

  start_and_wait_for_navigation();  // the user declines (the fake's default answer)
  auto dialogs = app->dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Korvella 1.0.2 ist da");
  // One navigation only: to the server, after the decline; none at the ready line.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(shown(), std::vector<std::string>{*recorded_url()});
  EXPECT_TRUE(slot_is_idle());
  EXPECT_TRUE(app->relabels().empty());
}

TEST_F(Handover, NothingFoundBeforeTheReadyLineShowsTheServer) {
  script->check_result = std::unexpected(std::string("kaputt"));
  startup_update_check(app);
  start_and_wait_for_navigation();
  EXPECT_EQ(shown(), std::vector<std::string>{*recorded_url()});
  EXPECT_TRUE(app->dialogs().empty());
  EXPECT_TRUE(slot_is_idle());
  EXPECT_TRUE(log_contains("[Programm] Suche nach Updates: kaputt\n"));
}

TEST_F(Handover, ReadyLineFirstShowsTheServerAndTheLaterOfferIsOnlyAnnounced) {
  start_and_wait_for_navigation();
  EXPECT_TRUE(slot_is_idle());
  script->check_result = testing::offer("1.0.3");
  startup_update_check(app);
  EXPECT_TRUE(slot_is_idle());
  EXPECT_TRUE(app->dialogs().empty());
  ASSERT_EQ(app->relabels().size(), 1u);
  EXPECT_EQ(app->relabels()[0].text, "Update auf 1.0.3 installieren …");
  EXPECT_TRUE(log_contains("[Programm] Update 1.0.3 verfügbar\n"));
  EXPECT_EQ(shown().size(), 1u);
}

}  // namespace
}  // namespace korvella::update
