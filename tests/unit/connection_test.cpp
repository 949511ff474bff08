/*
 * Tests the connection file verbindung.json in the fake app's AppConfig folder: read_connection
 * gives a Connection whose server is none for a missing, unreadable or non-conforming file;
 * parse_connection_text is the text parser; the writer produces one fixed, two-space-indented
 * form. The read table pins a strict JSON grammar plus a few own rules, and the special-file cases
 * check that reading never blocks on something other than a small regular file. Reading and
 * writing also create the settings folder or report why they cannot.
 */
#include "desktop/connection.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "support/fake_app.hpp"
#include "support/files.hpp"

namespace korvella::desktop {
namespace {

using testing::FakeApp;

// All file checks go through verbindung.json in the AppConfig folder.
std::filesystem::path settings_folder(FakeApp& app) { return *app.standard_folder(shell::StandardFolder::AppConfig); }

void put_file(FakeApp& app, std::string_view bytes) { testing::write_file(settings_folder(app) / "verbindung.json", bytes); }

std::string file_bytes(FakeApp& app) { return testing::read_file(settings_folder(app) / "verbindung.json"); }

// A read with no file gives none and, as a side effect, creates the settings folder.
TEST(ConnectionFile, NoFileReadsNoneAndCreatesTheSettingsFolder) {
  auto app = FakeApp::create();
  EXPECT_FALSE(std::filesystem::exists(settings_folder(*app)));
  EXPECT_EQ(read_connection(*app).server, std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(settings_folder(*app)));
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::optional<std::string> server;
};

// Notable rules: the key matches after unescaping and case-sensitively; a repeated server key
// gives none even with equal values; a top-level array of one string or null is read too; a
// byte-order mark, trailing text, comments, trailing commas, invalid UTF-8 in any member and a
// lone surrogate escape as the server give none, while a huge number or a lone surrogate escape in
// another member do not.
const std::vector<ReadCase> READ_CASES = {
    {"written form of none", "{\n  \"server\": null\n}", std::nullopt},
    {"written form of an address", "{\n  \"server\": \"https://a.example/x\"\n}", "https://a.example/x"},
    {"escaped quote and backslash", R"({"server": "a\"b\\c"})", "a\"b\\c"},
    {"escaped slash and unicode escapes", R"({"server":"h\/\u00e4\ud83d\ude00"})", "h/\xC3\xA4\xF0\x9F\x98\x80"},
    {"other members with nested values",
     R"({"a": {"b": [1, -2.5e+3, true, false, null, {"c": "}"}]}, "server": "https://x", "z": [[], {}]})",
     "https://x"},
    {"huge number in another member", R"({"n": 1e99999, "server": "s"})", "s"},
    {"key matched after unescaping", R"({"\u0073erver": "s"})", "s"},
    {"key is case-sensitive", R"({"Server": "s"})", std::nullopt},
    {"no server member", R"({"other": 1})", std::nullopt},
    {"empty object", "{}", std::nullopt},
    {"server twice, equal values", R"({"server": "s", "server": "s"})", std::nullopt},
    {"server twice, both null", R"({"server": null, "server": null})", std::nullopt},
    {"server a number", R"({"server": 5})", std::nullopt},
    {"server a boolean", R"({"server": true})", std::nullopt},
    {"server an object", R"({"server": {}})", std::nullopt},
    {"server an array", R"({"server": ["s"]})", std::nullopt},
    {"one-element array", R"(["https://x"])", "https://x"},
    {"one-element array with null", "[null]", std::nullopt},
    {"empty array", "[]", std::nullopt},
    {"two-element array", R"(["a", "b"])", std::nullopt},
    {"array of a number", "[1]", std::nullopt},
    {"top-level string", R"("https://x")", std::nullopt},
    {"top-level null", "null", std::nullopt},
    {"byte-order mark", "\xEF\xBB\xBF{\"server\": \"s\"}", std::nullopt},
    {"text after the value", R"({"server": "s"} x)", std::nullopt},
    {"second value after the first", R"({"server": "s"}{})", std::nullopt},
    {"only JSON white space around", " \t\r\n{\"server\": \"s\"}\n\r\t ", "s"},
    {"vertical tab is no JSON white space", "\v{\"server\": \"s\"}", std::nullopt},
    {"invalid UTF-8 inside the value", "{\"server\": \"a\xFF\"}", std::nullopt},
    {"invalid UTF-8 in another member", "{\"x\": \"\xC0\xAF\", \"server\": \"s\"}", std::nullopt},
    {"encoded surrogate", "{\"server\": \"\xED\xA0\x80\"}", std::nullopt},
    {"lone surrogate escape as server", R"({"server": "\ud800"})", std::nullopt},
    {"lone surrogate escape elsewhere", R"({"x": "\udc00", "server": "s"})", "s"},
    {"raw control character in a string", "{\"server\": \"a\tb\"}", std::nullopt},
    {"unknown escape", R"({"server": "\x"})", std::nullopt},
    {"trailing comma", R"({"server": "s",})", std::nullopt},
    {"leading zero", R"({"n": 01, "server": "s"})", std::nullopt},
    {"bare minus", R"({"n": -, "server": "s"})", std::nullopt},
    {"comment", "{\"server\": \"s\" /* c */}", std::nullopt},
    {"unterminated", R"({"server": "s")", std::nullopt},
    {"empty file", "", std::nullopt},
    {"empty text as server", R"({"server": ""})", ""},
    {"blanks as server", R"({"server": "   "})", "   "},
};

// Each case gets a fresh fake app, so no file from an earlier case is read.
TEST(ConnectionFile, ReaderAcceptsExactlyTheStrictForms) {
  for (const auto& c : READ_CASES) {
    auto app = FakeApp::create();
    put_file(*app, c.bytes);
    EXPECT_EQ(read_connection(*app).server, c.server) << c.name;
  }
}

// Reads on a thread of its own, so a reader that blocks fails the test
// instead of hanging it.
std::optional<Connection> read_or_hang(const std::shared_ptr<FakeApp>& app) {
  // The promise and the app are shared with the detached thread, so if the wait gives up, the
  // thread still owns everything it touches.
  auto done = std::make_shared<std::promise<Connection>>();
  auto read = done->get_future();
  std::thread([app, done] { done->set_value(read_connection(*app)); }).detach();
  // After ten seconds the read counts as hung and none is returned; the detached thread is left
  // running.
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
  return read.get();
}

// A valid file of exactly the given size naming the server "s".
std::string file_of_size(std::size_t size) {
  const std::string head = "{\"server\": \"s\", \"x\": \"";
  const std::string tail = "\"}";
  // The head has 22 characters and the tail 2, so a size of 30 gives six 'x'; sizes below 24 would
  // underflow the count.
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

struct SpecialCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  std::optional<std::string> server;
};

// A FIFO and a link to a character device must give none without blocking, and the limit
// CONNECTION_FILE_MAX_BYTES is inclusive: one byte over gives none, exactly at it reads "s".
TEST(ConnectionFile, OnlyASmallRegularFileIsRead) {
  const std::vector<SpecialCase> cases = {
      {"a FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, std::nullopt},
      {"a link to a character device", [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); },
       std::nullopt},
      {"one byte over the limit",
       [](const auto& file) { std::ofstream(file, std::ios::binary) << file_of_size(CONNECTION_FILE_MAX_BYTES + 1); },
       std::nullopt},
      {"exactly at the limit",
       [](const auto& file) { std::ofstream(file, std::ios::binary) << file_of_size(CONNECTION_FILE_MAX_BYTES); }, "s"},
  };
  for (const auto& c : cases) {
    auto app = FakeApp::create();
    std::filesystem::create_directories(settings_folder(*app));
    c.make(settings_folder(*app) / "verbindung.json");
    auto read = read_or_hang(app);
    // A hung read is reported for that case only, and the loop goes on with the next one.
    if (!read) {
      ADD_FAILURE() << c.name << ": the read did not return";
      continue;
    }
    EXPECT_EQ(read->server, c.server) << c.name;
  }
}

// The parser must get past 100000 levels of nesting in a member it skips and still find the
// server.
TEST(ConnectionFile, DeepNestingInAnotherMemberIsSkipped) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto read = parse_connection_text("{\"x\": " + deep + ", \"server\": \"s\"}");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->server, "s");
}

// Three lines with a two-space indent and no final newline; quote and backslash are escaped, while
// bytes above ASCII and 0x7F pass through unescaped.
TEST(ConnectionFile, WrittenFormIsExact) {
  EXPECT_EQ(write_connection_json({}), "{\n  \"server\": null\n}");
  EXPECT_EQ(write_connection_json({"https://a.example/p?q=1"}), "{\n  \"server\": \"https://a.example/p?q=1\"\n}");
  EXPECT_EQ(write_connection_json({"\"\\\xC3\xA4\x7F"}), "{\n  \"server\": \"\\\"\\\\\xC3\xA4\x7F\"\n}");
}

TEST(ConnectionFile, EveryControlCharacterIsEscaped) {
  for (int c = 0; c < 0x20; ++c) {
    std::string expected;
    switch (c) {
      case '\b': expected = "\\b"; break;
      case '\t': expected = "\\t"; break;
      case '\n': expected = "\\n"; break;
      case '\f': expected = "\\f"; break;
      case '\r': expected = "\\r"; break;
      default: {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
        expected = buffer;
      }
    }
    std::string text(1, static_cast<char>(c));
    EXPECT_EQ(write_connection_json({text}), "{\n  \"server\": \"" + expected + "\"\n}") << c;
    EXPECT_EQ(parse_connection_text(write_connection_json({text}))->server, text) << c;
  }
}

// The earlier file is longer than the new text, so exact bytes afterwards show that the write
// truncates; an address with quote and backslash reads back unchanged, and writing an empty
// Connection gives the null form.
TEST(ConnectionFile, WriteTruncatesAndReadsBack) {
  auto app = FakeApp::create();
  put_file(*app, std::string(500, ' ') + "{\"server\": \"a much longer earlier address\"}");
  const std::string address = "https://h.example/a\"b\\c/d";
  ASSERT_TRUE(write_connection(*app, {address}));
  EXPECT_EQ(file_bytes(*app), "{\n  \"server\": \"https://h.example/a\\\"b\\\\c/d\"\n}");
  EXPECT_EQ(read_connection(*app).server, address);
  ASSERT_TRUE(write_connection(*app, {}));
  EXPECT_EQ(file_bytes(*app), "{\n  \"server\": null\n}");
}

// A regular file where the settings folder belongs makes read give none and connection_file_path
// fail; write returns that same error text, which is not empty.
TEST(ConnectionFile, SettingsFolderThatCannotBeCreated) {
  auto app = FakeApp::create();
  auto folder = settings_folder(*app);
  std::filesystem::create_directories(folder.parent_path());
  std::ofstream(folder) << "a file in the folder's place";
  EXPECT_EQ(read_connection(*app).server, std::nullopt);
  auto path = connection_file_path(*app);
  ASSERT_FALSE(path);
  auto written = write_connection(*app, {"https://x"});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), path.error());
  EXPECT_FALSE(written.error().empty());
}

// The fake's folder error text is passed on unchanged by connection_file_path and
// write_connection, while read still just gives none.
TEST(ConnectionFile, PlatformFolderErrorIsPassedOn) {
  auto app = FakeApp::create();
  app->set_folders_fail("kein Ordner");
  EXPECT_EQ(connection_file_path(*app).error(), "kein Ordner");
  EXPECT_EQ(write_connection(*app, {}).error(), "kein Ordner");
  EXPECT_EQ(read_connection(*app).server, std::nullopt);
}

}  // namespace
}  // namespace korvella::desktop
