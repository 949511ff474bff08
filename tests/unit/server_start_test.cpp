/*
 * Tests start_server against the fixture's app and bundle: it runs only one server, and navigates
 * to the server's address once the server is ready. It gives node the server script, the resources
 * folder and an environment whose own entries come last. Folder, spawn and poisoned-lock failures
 * come back as texts. choose_server_port is tested with real loopback listeners.
 */
#include "desktop/server_start.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "desktop/main_window.hpp"
#include "desktop/server_io.hpp"
#include "support/server_fixture.hpp"

namespace korvella::desktop {
namespace {

using testing::read_file;
using testing::ServerFixture;
using testing::wait_until;
using namespace std::chrono_literals;

// Splits the text at each NUL, and a trailing NUL adds no empty entry. Example: "a\0b\0" gives "a"
// and then "b", after which the rest is empty and the loop stops.
std::vector<std::string> nul_separated(const std::string& text) {
  std::vector<std::string> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\0');
    out.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

// Counts the entries of /proc/self/fd; the iterator doing the counting holds one descriptor of its
// own, the same on every call.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// A listener on 127.0.0.1:port as servers open one; -1 when the port is taken.
shell::UniqueFd listen_on(std::uint16_t port) {
  shell::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int reuse = 1;  // connections of earlier servers may linger in TIME_WAIT
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 1) != 0)
    return shell::UniqueFd();
  return fd;
}

using ServerStart = ServerFixture;

TEST_F(ServerStart, ShowsTheServerOnceReadyAndNavigatesAgainOnALaterStart) {
  // The delay keeps the server in its starting phase long enough for the second start_server call
  // to arrive before it is ready.
  set_env("DEMO_READY_DELAY_MS", "300");
  ASSERT_TRUE(start_server(*app));
  EXPECT_GT(server_pid(), 0);
  // Still starting: a second start starts nothing.
  pid_t first = server_pid();
  ASSERT_TRUE(start_server(*app));
  EXPECT_EQ(server_pid(), first);
  ASSERT_TRUE(app->wait_for_navigations(1, 15s));
  auto address = app->navigations().front();
  EXPECT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
  EXPECT_EQ(recorded_url(), address);
  // A start after the server is ready navigates to the same address again, without a new process.
  ASSERT_TRUE(start_server(*app));
  EXPECT_EQ(app->navigations(), (std::vector<std::string>{address, address}));
  EXPECT_EQ(server_pid(), first);
}

TEST_F(ServerStart, GivesTheServerItsArgumentsFolderAndEnvironment) {
  set_env("HOST", "0.0.0.0");       // overridden by the table
  set_env("KV_STORE", "1");         // likewise
  set_env("KORVELLA_PROBE", "geerbt");  // inherited as it is
  set_env("DEMO_SILENT", "1");
  ASSERT_TRUE(start_server(*app));
  pid_t pid = server_pid();
  auto proc = std::filesystem::path("/proc") / std::to_string(pid);
  // posix_spawn returns after exec, so /proc shows node already.
  auto args = nul_separated(read_file(proc / "cmdline"));
  // Only node and the script, with no further arguments.
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], (bundle / "node").string());
  EXPECT_EQ(args[1], (bundle / "resources" / "server" / "src" / "main.mjs").string());
  // canonical resolves any links in the bundle path, because the cwd link shows the resolved
  // folder.
  EXPECT_EQ(std::filesystem::read_symlink(proc / "cwd"), std::filesystem::canonical(bundle / "resources"));

  auto environment = nul_separated(read_file(proc / "environ"));
  auto count = [&](std::string_view entry) { return std::count(environment.begin(), environment.end(), entry); };
  EXPECT_EQ(count("KORVELLA_PROBE=geerbt"), 1);
  EXPECT_EQ(count("HOST=0.0.0.0"), 0);
  EXPECT_EQ(count("KV_STORE=1"), 0);
  // The app's own entries come last, in this order. Each is matched as a prefix, so "KV_PORT="
  // accepts any port number.
  std::vector<std::string> expected = {
      "KV_DATA_DIR=" + (data / "daten" / "pglite").string(), "KV_PORT=", "HOST=127.0.0.1", "KV_ACCEPTANCE=0",
      "KV_EXIT_WITH_PARENT=1", "KV_STDIN_CONTROL=1", "NODE_ENV=production", "KV_EDITION=einzelplatz", "KV_STORE=0"};
  ASSERT_GE(environment.size(), expected.size());
  // Takes the last expected.size() entries, here 9.
  auto tail = std::vector<std::string>(environment.end() - static_cast<long>(expected.size()), environment.end());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(tail[i].starts_with(expected[i])) << tail[i];
  // substr(8) skips the 8 characters of "KV_PORT=", so "KV_PORT=51810" gives 51810.
  EXPECT_GT(std::stoi(tail[1].substr(8)), 0);
}

TEST_F(ServerStart, AMissingNodeNamesItsFullPathAndRecordsNothing) {
  std::filesystem::remove(bundle / "node");
  {
    auto process = state().process.lock();
    // Setting the mark beforehand shows that a failed start leaves it as it was.
    process->stopping = true;
  }
  auto result = start_server(*app);
  ASSERT_FALSE(result);
  // The text names the full node path and ends with the system's description of the missing file.
  EXPECT_EQ(result.error(), "Der eingebaute Server ließ sich nicht starten (" + (bundle / "node").string() +
                                "): No such file or directory");
  auto process = state().process.lock();
  EXPECT_FALSE(process->child);
  EXPECT_FALSE(process->stdin_pipe);
  EXPECT_TRUE(process->stopping);
}

TEST_F(ServerStart, FolderFailuresComeBackAsTheirTexts) {
  // A path with no folder part leaves the program folder unknown.
  shell::set_executable_path_for_testing("korvella");
  EXPECT_EQ(start_server(*app).error(), "Programmordner unbekannt.");
  shell::set_executable_path_for_testing(bundle / "korvella");
  // With KORVELLA_DATA_DIR unset, the app's folder lookup, made to fail here, decides the data
  // folder, and its text comes back unchanged.
  unset_env("KORVELLA_DATA_DIR");
  app->set_folders_fail("kein Datenordner");
  EXPECT_EQ(start_server(*app).error(), "kein Datenordner");
  // Neither failure left a server running.
  EXPECT_EQ(server_pid(), -1);
}

TEST_F(ServerStart, APoisonedRecordIsReported) {
  state().process.poison_for_testing();
  EXPECT_EQ(start_server(*app).error(), shell::POISONED_LOCK_TEXT);
}

TEST(ChooseServerPort, TakesTheDefaultWhenFreeAnotherWhenTakenAndLeavesNoSocket) {
  std::size_t before = open_descriptors();
  {
    // Holding the default port forces choose_server_port to pick another one.
    auto held = listen_on(DEFAULT_SERVER_PORT);
    std::uint16_t port = choose_server_port();
    EXPECT_NE(port, DEFAULT_SERVER_PORT);
    EXPECT_NE(port, 0);
    // Nobody else holds it while we do, and the probe let it go again.
    EXPECT_TRUE(listen_on(port));
    // The skip comes only after the taken case is checked, because held is empty whenever another
    // program already has the port.
    if (!held) GTEST_SKIP() << "51810 is taken by another program; the free case cannot be checked";
  }
  EXPECT_EQ(choose_server_port(), DEFAULT_SERVER_PORT);
  // Neither the probes nor the listeners left a descriptor open.
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace korvella::desktop
