/*
 * Tests that program lines and the server's own output share one log file under the fixture's data
 * folder, which keeps growing across runs. Also tests that a log folder which cannot be created
 * costs only the log, while the server still starts. Each test reads the file back through the
 * fixture's log_text.
 */
#include "desktop/server_log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "desktop/server_start.hpp"
#include "support/server_fixture.hpp"

namespace korvella::desktop {
namespace {

using testing::FakeApp;
using testing::read_file;
using testing::ServerFixture;
using namespace std::chrono_literals;

using ServerLog = ServerFixture;

TEST_F(ServerLog, ProgramLinesCreateTheFolderAndAppendAcrossRuns) {
  // The data folder does not exist yet, so the first log line has to create it.
  ASSERT_FALSE(std::filesystem::exists(data));
  log_program_line(*app, "Erste Zeile");
  // An empty line still gets its prefix and newline, as the expected "[Programm] \n" shows.
  log_program_line(*app, "");
  // A later run of the program appends to the same file.
  auto later = FakeApp::create();
  log_program_line(*later, "Zweiter Lauf");
  EXPECT_EQ(log_text(), "[Programm] Erste Zeile\n[Programm] \n[Programm] Zweiter Lauf\n");
}

TEST_F(ServerLog, ServerLinesAndProgramLinesShareTheFile) {
  log_program_line(*app, "vor dem Start");
  ASSERT_TRUE(start_server(*app));
  ASSERT_TRUE(app->wait_for_navigations(1, 15s));
  auto text = log_text();
  EXPECT_TRUE(text.starts_with("[Programm] vor dem Start\n")) << text;
  // The server's ready line follows a newline, so it starts a line of its own after the program's
  // line.
  EXPECT_NE(text.find("\nKV_READY http://127.0.0.1:"), std::string::npos) << text;
}

TEST_F(ServerLog, AnImpossibleLogFolderCostsOnlyTheLog) {
  std::filesystem::create_directories(data);
  // A plain file where the log folder belongs makes creating that folder fail.
  std::ofstream(data / "protokoll") << "eine Datei, kein Ordner";
  EXPECT_FALSE(open_server_log(*app));
  log_program_line(*app, "geht verloren");
  ASSERT_TRUE(start_server(*app));
  EXPECT_TRUE(app->wait_for_navigations(1, 15s));
  // The file is left as it was, so nothing was written into it or over it.
  EXPECT_EQ(read_file(data / "protokoll"), "eine Datei, kein Ordner");
}

}  // namespace
}  // namespace korvella::desktop
