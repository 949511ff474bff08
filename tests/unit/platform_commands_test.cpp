// The shell's own page commands: routing, argument checks and replies, over
// a recording window and host.
#include "shell/platform_commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_app.hpp"

namespace {

using shell::CommandReply;
using Json = nlohmann::ordered_json;

// Shared record of what the window was asked to do. RecordingHost owns one and every
// RecordingWindow it creates refers to it, so changes outlive the short-lived window objects.
struct WindowLog {
  std::string title = "Korvella";
  shell::PixelSize size{800, 600};
  std::vector<std::string> calls;
};

// With scale_factor 2, the size replies below come out doubled. inner_size reports the content
// size of 800×600 as 1600×1200, and outer_size reports the frame, 40 taller, as 1600×1280.
class RecordingWindow final : public shell::CommandWindow {
 public:
  explicit RecordingWindow(WindowLog& log) : log_(log) {}
  std::string label() const override { return "main"; }
  std::string title() override { return log_.title; }
  int scale_factor() override { return 2; }
  shell::PixelSize content_size() override { return log_.size; }
  shell::PixelSize frame_size() override { return {log_.size.width, log_.size.height + 40}; }
  // Only Visible counts as set, so is_visible answers true and is_fullscreen false.
  bool has(shell::WindowFlag flag) override { return flag == shell::WindowFlag::Visible; }
  void set_title(const std::string& title) override { log_.title = title; }
  void set_default_size(shell::PixelSize size) override { log_.size = size; }
  void close() override { log_.calls.push_back("close"); }
  void minimize() override { log_.calls.push_back("minimize"); }
  // Always fails, so window|start_dragging must reply with this error text.
  shell::Result<void> start_dragging() override { return std::unexpected(std::string("no pointer")); }

 private:
  WindowLog& log_;
};

class RecordingHost final : public shell::CommandHost {
 public:
  explicit RecordingHost(std::shared_ptr<korvella::testing::FakeApp> app) : app_(std::move(app)) {}
  shell::App& app() override { return *app_; }
  bool has_dialogs() const override { return dialogs; }
  bool has_updater() const override { return false; }
  // Only "main" resolves. Any other label gives nullptr, which comes back as "window `…` not
  // found".
  std::unique_ptr<shell::CommandWindow> window(std::string_view label) override {
    if (label != "main") return nullptr;
    return std::make_unique<RecordingWindow>(log);
  }
  std::string engine_version() override { return "Engine 1.2.3"; }
  void set_windows_visible(bool visible) override { log.calls.push_back(visible ? "show" : "hide"); }
  void request_exit(int code) override { exits.push_back(code); }
  // Records the dialog and answers true at once, so the reply arrives before run_platform_command
  // returns.
  void open_dialog(const shell::MessageDialog& dialog, std::function<void(bool)> done) override {
    shown.push_back(dialog);
    done(true);
  }
  // Runs the work immediately on the calling thread, which keeps every command synchronous in
  // these tests.
  void post_to_main(std::function<void()> work) override { work(); }

  bool dialogs = true;
  WindowLog log;
  std::vector<int> exits;
  std::vector<shell::MessageDialog> shown;

 private:
  std::shared_ptr<korvella::testing::FakeApp> app_;
};

// answers counts the reply callbacks, so a test can check that each command replies exactly once.
struct Outcome {
  int answers = 0;
  std::optional<CommandReply> reply;
};

Outcome call(RecordingHost& host, std::string_view label, std::string_view group, std::string_view command,
             const nlohmann::json& args = nlohmann::json::object()) {
  Outcome outcome;
  // The callback keeps only the last reply. A count above 1 would show a second reply that the
  // kept value hides.
  shell::run_platform_command(host, label, group, command, args, [&](CommandReply reply) {
    ++outcome.answers;
    outcome.reply = std::move(reply);
  });
  return outcome;
}

TEST(PlatformCommands, RepliesAndRefusalsAnswerOnce) {
  struct Row {
    const char* label;
    const char* group;
    const char* command;
    nlohmann::json args;
    bool ok;
    Json value;
  };
  // Argument errors name the field and the "group|command" key. set_size with only a width reports
  // the missing height, and a fractional exit code is rejected as not an integer. Updater commands
  // with has_updater false, and app|listen, read "not found".
  const std::vector<Row> rows = {
      {"main", "app", "shell_version", {}, true, "Engine 1.2.3"},
      {"main", "app", "bundle_type", {}, true, "tar"},
      {"main", "app", "supports_multiple_windows", {}, true, false},
      {"main", "window", "get_window_label", {}, true, "main"},
      {"main", "window", "inner_size", {}, true, Json{{"width", 1600}, {"height", 1200}}},
      {"main", "window", "outer_size", {}, true, Json{{"width", 1600}, {"height", 1280}}},
      {"main", "window", "is_visible", {}, true, true},
      {"main", "window", "is_fullscreen", {}, true, false},
      {"main", "window", "start_dragging", {}, false, "no pointer"},
      {"main", "window", "set_title", {{"title", 5}}, false,
       "invalid args `title` for command `window|set_title`: expected a string"},
      {"main", "window", "set_size", {{"width", 10}}, false,
       "invalid args `height` for command `window|set_size`: expected a number"},
      {"main", "app", "exit", {{"code", 1.5}}, false, "invalid args `code` for command `app|exit`: expected an integer"},
      {"main", "app", "listen", {}, false, "command app|listen not found"},
      {"main", "updater", "check", {}, false, "command updater|check not found"},
      {"other", "app", "name", {}, false, "window `other` not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.group) + "|" + row.command);
    // A fresh host for each row, so nothing carries over between rows. exits staying empty shows
    // that a rejected app|exit never reaches request_exit.
    RecordingHost host(korvella::testing::FakeApp::create());
    // Rows written with {} hold JSON null, so they are replaced by the empty object that call uses
    // by default.
    auto outcome = call(host, row.label, row.group, row.command, row.args.is_null() ? nlohmann::json::object() : row.args);
    ASSERT_EQ(outcome.answers, 1);
    ASSERT_EQ(outcome.reply->has_value(), row.ok);
    EXPECT_EQ(row.ok ? outcome.reply->value() : outcome.reply->error(), row.value);
    EXPECT_TRUE(host.exits.empty());
  }
}

TEST(PlatformCommands, ChangesReachTheWindowAndTheHost) {
  RecordingHost host(korvella::testing::FakeApp::create());
  EXPECT_TRUE(call(host, "main", "window", "set_title", {{"title", "Neu"}}).reply->has_value());
  // A width of 1023.6 reaches set_default_size as 1024, rounded rather than truncated, and not
  // divided by the scale factor.
  EXPECT_TRUE(call(host, "main", "window", "set_size", {{"width", 1023.6}, {"height", 700}}).reply->has_value());
  EXPECT_TRUE(call(host, "main", "window", "minimize").reply->has_value());
  EXPECT_TRUE(call(host, "main", "app", "hide").reply->has_value());
  EXPECT_TRUE(call(host, "main", "app", "exit", {{"code", 3}}).reply->has_value());
  EXPECT_EQ(host.log.title, "Neu");
  EXPECT_EQ(host.log.size.width, 1024);
  EXPECT_EQ(host.log.size.height, 700);
  // set_title and set_size show up in the log fields, not in calls. app|hide reaches the host as
  // set_windows_visible(false), recorded as "hide".
  EXPECT_EQ(host.log.calls, (std::vector<std::string>{"minimize", "hide"}));
  EXPECT_EQ(host.exits, std::vector<int>{3});
}

TEST(PlatformCommands, PageDialogOverTheCallingWindow) {
  RecordingHost host(korvella::testing::FakeApp::create());
  // With no title given, the dialog takes the calling window's title. Its parent is the calling
  // window's label and ok_label falls back to "OK". The reply is the host's answer, true here.
  auto outcome = call(host, "main", "dialog", "message", {{"message", "Sicher?"}, {"kind", "warning"}, {"cancelLabel", "Nein"}});
  ASSERT_EQ(outcome.answers, 1);
  EXPECT_EQ(outcome.reply->value(), true);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].title, "Korvella");
  EXPECT_EQ(host.shown[0].kind, shell::DialogKind::Warning);
  EXPECT_EQ(host.shown[0].parent, "main");
  EXPECT_EQ(host.shown[0].ok_label, "OK");

  EXPECT_EQ(call(host, "main", "dialog", "message").reply->error(),
            "invalid args `message` for command `dialog|message`: expected a string");
  // With dialogs turned off, dialog|message is reported as not found even with valid arguments.
  host.dialogs = false;
  EXPECT_EQ(call(host, "main", "dialog", "message", {{"message", "x"}}).reply->error(),
            "command dialog|message not found");
}

}  // namespace
