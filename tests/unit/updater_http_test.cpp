// The updater against the local HTTPS update service of tests/fixtures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <new>
#include <thread>

#include "shell/updater/bundle_install.hpp"
#include "shell/updater/endpoint.hpp"
#include "shell/updater/http_client.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/package_file.hpp"
#include "shell/updater/updater.hpp"
#include "support/scoped_env.hpp"
#include "support/update_packages.hpp"

namespace shell::updater {
namespace {

using namespace korvella::testing;
using namespace std::chrono_literals;

// The endpoint template whose placeholders fill_endpoint replaces. The updater fixture puts the
// service base in front of it, and NoContentMeansNoUpdate expects the request line it yields for
// linux-x86_64 at 1.0.1 with bundle type tar.
constexpr std::string_view TEMPLATE = "/api/updates/{{target}}-{{arch}}/{{current_version}}?paket={{bundle_type}}";

// Dereferences parse_semver's result without a check, so only text known to parse may be passed;
// every caller here passes a literal, valid version.
SemVer version(std::string_view text) { return *parse_semver(text); }

// The sizes of the files of a download in a staging folder beside the
// bundle that this process holds open (unlinked, so only /proc/self/fd
// still names them).
std::vector<std::uint64_t> open_download_files(const fs::path& bundle) {
  // Path prefix of a staging folder: for a bundle at /x/bundle it is "/x/.bundle.staging-", the
  // same name the streaming test expects beside the bundle.
  const std::string prefix = (bundle.parent_path() / ("." + bundle.filename().string() + ".staging-")).string();
  std::vector<std::uint64_t> sizes;
  // Each entry of /proc/self/fd is a link naming the target of an open descriptor. An unlinked
  // file's target keeps its old path with " (deleted)" after it, so the prefix match still finds
  // it.
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The error_code overload is used because a descriptor can close between listing and reading.
    // The iterator's own descriptor may also not resolve. Such entries are skipped, not thrown.
    std::string target = fs::read_symlink(fd.path(), ec).string();
    struct stat st {};
    // Only targets that contain "/paket-" count, so other descriptors into the staging folder are
    // left out. stat on the fd path follows the link to the open file itself, so it yields the
    // size of a file that has no name.
    if (!ec && target.starts_with(prefix) && target.find("/paket-") != std::string::npos &&
        ::stat(fd.path().c_str(), &st) == 0)
      sizes.push_back(static_cast<std::uint64_t>(st.st_size));
  }
  // Empty when no download file is open; tests check this once a package has gone out of scope.
  return sizes;
}

// pread at offset 0 does not move the descriptor's file offset, so the package can still be read
// after this. A short read fails the expectation, and the string keeps its full size with zero
// bytes at the end.
std::string read_package(const Package& package) {
  std::string bytes(package.size(), '\0');
  EXPECT_EQ(::pread(package.fd(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return bytes;
}

// Writes beyond max_bytes fail while it lives, as on a full disk (though
// with EFBIG instead of ENOSPC).
class FileSizeLimit {
 public:
  // Lowers only the soft limit and keeps the saved hard limit, so the destructor can raise it back
  // without privilege.
  explicit FileSizeLimit(rlim_t max_bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // SIGXFSZ is ignored before the limit is set. Under its default action a write past the limit
    // would kill the test process; ignored, the write fails with EFBIG instead.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{max_bytes, saved_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  // Not copyable: a copy would restore the limit and the handler a second time.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Puts back the limit first, then the handler, so no write past the old limit can happen while
  // SIGXFSZ is back to its old action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  // Filled by getrlimit in the constructor; both the hard limit it keeps and the full restore come
  // from here.
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(Endpoint, FillsAndEncodesTheTemplate) {
  Platform linux_x86{"linux", "x86_64", "tar"};
  EXPECT_EQ(fill_endpoint("https://h" + std::string(TEMPLATE), linux_x86, "1.0.1"),
            "https://h/api/updates/linux-x86_64/1.0.1?paket=tar");
  Platform mac{"darwin", "aarch64", "app"};
  // In current_version, '+', '/' and space are percent-encoded as %2B, %2F and %20, while digits,
  // dots and '-' pass through. Here "1.0.1-rc.1+b/2 x" becomes "1.0.1-rc.1%2Bb%2F2%20x".
  EXPECT_EQ(fill_endpoint(TEMPLATE, mac, "1.0.1-rc.1+b/2 x"), "/api/updates/darwin-aarch64/1.0.1-rc.1%2Bb%2F2%20x?paket=app");
  // An unknown placeholder, and one left unclosed, stay as written rather than failing or being
  // dropped.
  EXPECT_EQ(fill_endpoint("{{unknown}}{{arch", linux_x86, "1"), "{{unknown}}{{arch");
  // These expectations tie the test run to a linux x86_64 host with tar bundles.
  EXPECT_EQ(current_platform().key(), "linux-x86_64");
  EXPECT_EQ(current_platform().bundle_type, "tar");
}

TEST(ContentLength, OnlyDecimalNumbersCount) {
  EXPECT_EQ(parse_content_length(" 1000\r\n"), 1000u);
  EXPECT_EQ(parse_content_length("0"), 0u);
  // UINT64_MAX is the largest value accepted. One more, 18446744073709551616 below, overflows and
  // is refused rather than wrapping.
  EXPECT_EQ(parse_content_length("18446744073709551615"), UINT64_MAX);
  // Surrounding whitespace, as in " 1000\r\n", is accepted. Empty input, signs, exponents, hex,
  // trailing letters and inner spaces are refused.
  for (std::string_view bad : {"", " ", "-1", "+1", "1e3", "12abc", "0x10", "18446744073709551616", "1 2"})
    EXPECT_FALSE(parse_content_length(bad)) << bad;
}

TEST(Manifest, OffersOnlyNewerVersionsAndRefusesUnusableManifests) {
  // Builds a minimal manifest for linux-x86_64. extra is spliced in just before "platforms", so it
  // must end with a comma.
  auto manifest = [](std::string version, std::string extra = "") {
    return R"({"version":")" + version + R"(","notes":"Neu","pub_date":"2026-01-01T00:00:00Z",)" + extra +
           R"("platforms":{"linux-x86_64":{"url":"https://h/p.tar.gz","signature":"c2ln"}}})";
  };
  const SemVer current = version("1.0.1");
  struct Case {
    std::string json;
    std::string expect;  // "update", "none" or the start of the error
  };
  // "2.0.0-beta.1" is offered even though it is a prerelease, because it ranks above 1.0.1.
  // "1.0.1+build.7" is not offered, since build metadata does not count. "1.0.1-rc.1" ranks below
  // 1.0.1. The cases with a trailing NUL show that the whole text must be one object: nothing is
  // cut off at the NUL.
  const std::vector<Case> cases = {
      {manifest("1.0.2"), "update"},
      {manifest("2.0.0-beta.1"), "update"},
      {manifest("1.0.1"), "none"},
      {manifest("1.0.1+build.7"), "none"},
      {manifest("1.0.1-rc.1"), "none"},
      {manifest("1.0.0"), "none"},
      {manifest("v1.0.2"), "Manifest: Version \"v1.0.2\" ist ungültig"},
      {R"({"version":"1.0.2","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})",
       "Manifest enthält kein Paket für linux-x86_64"},
      {R"({"version":"1.0.2","platforms":{"linux-x86_64":{"url":"u"}}})", "Manifest, linux-x86_64: \"signature\""},
      {R"({"version":"1.0.2","notes":5,"platforms":{}})", "Manifest: \"notes\" ist kein Text"},
      {R"({"version":"1.0.2"})", "Manifest: \"platforms\" fehlt"},
      {R"({"version":1})", "Manifest: \"version\" fehlt"},
      {"[1]", "Manifest ist kein JSON-Objekt"},
      {"{", "Manifest ist kein JSON-Objekt"},
      {manifest("1.0.2") + std::string(1, '\0') + "{\"version\":\"9.9.9\"}", "Manifest ist kein JSON-Objekt"},
      {manifest("1.0.2") + std::string(1, '\0'), "Manifest ist kein JSON-Objekt"},
  };
  for (const auto& c : cases) {
    // The result has three shapes. An error means the manifest is unusable; an empty optional
    // means no newer version; a value is the offered Update.
    auto got = read_manifest(c.json, "linux-x86_64", current);
    if (c.expect == "update") {
      ASSERT_TRUE(got && *got) << c.json;
    } else if (c.expect == "none") {
      ASSERT_TRUE(got) << c.json << ": " << got.error();
      EXPECT_FALSE(*got) << c.json;
    } else {
      ASSERT_FALSE(got) << c.json;
      EXPECT_TRUE(got.error().starts_with(c.expect)) << got.error();
    }
  }

  auto offered = read_manifest(manifest("1.0.2"), "linux-x86_64", current);
  ASSERT_TRUE(offered && *offered);
  const Update& u = **offered;
  EXPECT_EQ(u.current_version, "1.0.1");
  EXPECT_EQ(u.version, "1.0.2");
  EXPECT_EQ(u.notes, "Neu");
  EXPECT_EQ(u.pub_date, "2026-01-01T00:00:00Z");
  EXPECT_EQ(u.download_url, "https://h/p.tar.gz");
  EXPECT_EQ(u.signature, "c2ln");
  // A manifest that names no download timeout leaves it empty.
  EXPECT_FALSE(u.download_timeout);

  // A null "notes" becomes an empty optional, while a number in "notes" is refused as an error.
  auto no_notes = read_manifest(R"({"version":"1.0.2","notes":null,"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
                                "linux-x86_64", current);
  ASSERT_TRUE(no_notes && *no_notes);
  EXPECT_FALSE((*no_notes)->notes);
}

TEST(VersionComparison, PrecedenceChainOfSemanticVersioning) {
  // Ascending by semantic-versioning precedence. Numeric identifiers compare as numbers (beta.2 <
  // beta.11). Alphanumeric ranks above numeric (alpha.1 < alpha.beta). A shorter prerelease ranks
  // lower (alpha < alpha.1). Any prerelease ranks below its release.
  const std::vector<std::string> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                              "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
                                              "1.0.1", "1.1.0", "2.0.0"};
  // Each adjacent pair is compared both ways, so less and greater are both checked along the whole
  // chain.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_EQ(compare_precedence(version(ascending[i]), version(ascending[i + 1])), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_precedence(version(ascending[i + 1]), version(ascending[i])), std::strong_ordering::greater)
        << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata is ignored for precedence, so differing builds compare equal.
  EXPECT_EQ(compare_precedence(version("1.0.1+a"), version("1.0.1+b")), std::strong_ordering::equal);
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  // The directories, the HTTPS service serving root_ and the signing key are made once and shared
  // by every test of the suite.
  static void SetUpTestSuite() {
    root_ = std::make_unique<TempDir>();
    keys_ = std::make_unique<TempDir>();
    apps_ = std::make_unique<TempDir>();
    fs::create_directories(root_->path() / "files");
    // bundle() lies inside apps_, so apps_ must exist before this line.
    fs::create_directories(bundle());
    service_ = std::make_unique<UpdateService>(root_->path(), test_ca_folder());
    key_ = make_minisign_key(keys_->path(), "release");
  }
  static void TearDownTestSuite() {
    // The service goes first, before the folder it serves is removed.
    service_.reset();
    root_.reset();
    keys_.reset();
    apps_.reset();
  }
  // Removing the manifest and the request log lets each test start with no manifest and an empty
  // log; NoContentMeansNoUpdate depends on both.
  void TearDown() override {
    std::error_code ignored;
    fs::remove(root_->path() / "manifest.json", ignored);
    fs::remove(root_->path() / "requests.log", ignored);
  }

  static HttpOptions trusted(std::chrono::milliseconds timeout = 5s) {
    // The third field caps the response size at 1 MiB (1 << 20); the "too large" case sets it to 3
    // to trigger the size error.
    return HttpOptions{timeout, (test_ca_folder() / "ca.crt").string(), 1 << 20};
  }

  // Settings are read from a config section, then pointed at the test CA and the chosen bundle
  // folder. The current version is 1.0.1, so a manifest for 1.0.2 is newer.
  static Updater updater(const fs::path& bundle_dir = bundle()) {
    nlohmann::ordered_json section = {{"endpoints", {service_->base() + std::string(TEMPLATE)}},
                                      {"pubkey", key_.config_pubkey()},
                                      {"requireSignedVersion", true}};
    auto settings = settings_from_config(section, version("1.0.1"), 5s);
    EXPECT_TRUE(settings) << settings.error();
    settings->extra_ca_file = (test_ca_folder() / "ca.crt").string();
    settings->bundle_dir = bundle_dir;
    return Updater(*settings);
  }

  // Tests expect apps_ to hold nothing but this folder once a download or install is over.
  static fs::path bundle() { return apps_->path() / "bundle"; }

  // A package file served at /files/<name>, and its signature.
  static std::string serve_package(const std::string& name, const std::string& content, const std::string& comment) {
    // The returned signature carries comment, such as "version:1.0.2". The download checks it
    // against Update::version, as the "other version" case shows.
    fs::path file = root_->path() / "files" / name;
    write_file(file, content);
    return sign_file(key_, file, comment);
  }

  static std::string url(const std::string& path) { return service_->base() + path; }

  static inline std::unique_ptr<TempDir> root_, keys_, apps_;
  // static inline members give the whole suite one service and one key without definitions outside
  // the class.
  static inline std::unique_ptr<UpdateService> service_;
  static inline MinisignKey key_;
};

TEST_F(UpdateServiceTest, NoContentMeansNoUpdate) {
  auto result = updater().check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
  // The service logs one request line per request. Here there is exactly one GET, with the
  // template filled for linux-x86_64 at 1.0.1.
  EXPECT_EQ(read_file(root_->path() / "requests.log"), "GET /api/updates/linux-x86_64/1.0.1?paket=tar\n");
}

TEST_F(UpdateServiceTest, ManifestOffersAnUpdate) {
  // The service hands out the manifest with {{base}} replaced by its own base URL, as the expected
  // download_url shows.
  write_file(root_->path() / "manifest.json",
             R"({"version":"1.0.2","notes":"Fehler behoben","pub_date":"2026-01-01T00:00:00Z",)"
             R"("platforms":{"linux-x86_64":{"url":"{{base}}/files/p.tar.gz","signature":"c2ln"}}})");
  auto result = updater().check();
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->version, "1.0.2");
  EXPECT_EQ((*result)->notes, "Fehler behoben");
  EXPECT_EQ((*result)->download_url, url("/files/p.tar.gz"));
}

TEST_F(UpdateServiceTest, TransportFailuresAreErrors) {
  TempDir other;
  // Makes a second, separate test authority. The service's certificate does not chain to it, so
  // trusting only that authority must fail TLS.
  ASSERT_EQ(run_command({"bash", (fs::path(KORVELLA_SOURCE_DIR) / "tests/fixtures/make_test_ca.sh").string(),
                         other.path().string()}),
            0);
  struct Case {
    std::string name;
    std::string url;
    HttpOptions options;
    std::string error_start;
  };
  // An empty CA file leaves only the system authorities, which do not know the test CA. Plain http
  // is refused, both directly and after a redirect. A 500 ms timeout is shorter than the 1500 ms
  // delay between chunks. A 3-byte cap is smaller than the 10-byte file.
  const std::vector<Case> cases = {
      {"system authorities only", url("/status/200"), HttpOptions{5s, "", 1 << 20}, "Anfrage fehlgeschlagen: SSL"},
      {"another test authority", url("/status/200"), HttpOptions{5s, (other.path() / "ca.crt").string(), 1 << 20},
       "Anfrage fehlgeschlagen: SSL"},
      {"plain http", "http://127.0.0.1:" + std::to_string(service_->port()) + "/status/200", trusted(),
       "Anfrage fehlgeschlagen: Protocol \"http\""},
      {"redirect to http", url("/redirect?to=http://127.0.0.1:" + std::to_string(service_->port()) + "/status/200"),
       trusted(), "Anfrage fehlgeschlagen: Protocol \"http\""},
      {"too slow", url("/files/slow.bin?chunk=1&delay=1500"), trusted(500ms), "Zeitüberschreitung: "},
      {"too large", url("/files/slow.bin"), HttpOptions{5s, (test_ca_folder() / "ca.crt").string(), 3},
       "Antwort des Update-Dienstes ist zu groß"},
  };
  // slow.bin is written here, after the case list, but before any request reaches it.
  write_file(root_->path() / "files/slow.bin", "0123456789");
  for (const auto& c : cases) {
    auto result = http_get(c.url, c.options);
    ASSERT_FALSE(result) << c.name << ": status " << result->status;
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.name << ": " << result.error();
  }
  // A relative redirect on the same https service is followed, and its status comes through.
  auto redirected = http_get(url("/redirect?to=/status/204"), trusted());
  ASSERT_TRUE(redirected) << redirected.error();
  EXPECT_EQ(redirected->status, 204);
}

TEST_F(UpdateServiceTest, ServerErrorFailsTheCheck) {
  // The endpoint has no placeholders, and status 500 is an error, not "no update".
  nlohmann::ordered_json section = {{"endpoints", {url("/status/500")}},
                                    {"pubkey", key_.config_pubkey()},
                                    {"requireSignedVersion", true}};
  auto settings = settings_from_config(section, version("1.0.1"), 5s);
  ASSERT_TRUE(settings);
  settings->extra_ca_file = (test_ca_folder() / "ca.crt").string();
  auto result = Updater(*settings).check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Update-Dienst antwortete mit Status 500");
}

TEST_F(UpdateServiceTest, DownloadReportsChunksAndAnnouncedLength) {
  std::string content(200'000, 'x');
  std::string signature = serve_package("big.tar.gz", content, "version:1.0.2");
  // With the Content-Length header, every callback receives total 200000. With length=none the
  // service omits the header, and every callback receives an empty total.
  for (bool announced : {true, false}) {
    Update update;
    update.version = "1.0.2";
    update.download_url = url(announced ? "/files/big.tar.gz" : "/files/big.tar.gz?length=none");
    update.signature = signature;
    std::uint64_t received = 0;
    std::vector<std::optional<std::uint64_t>> totals;
    auto package = updater().download(update, [&](std::size_t chunk, std::optional<std::uint64_t> total) {
      received += chunk;
      totals.push_back(total);
    });
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(package->size(), content.size());
    EXPECT_EQ(received, content.size());
    ASSERT_FALSE(totals.empty());
    for (const auto& total : totals)
      EXPECT_EQ(total, announced ? std::optional<std::uint64_t>(content.size()) : std::nullopt);
  }
}

TEST_F(UpdateServiceTest, DownloadStreamsIntoAnUnnamedFileBesideTheBundle) {
  std::string content(300'000, 'x');
  std::string signature = serve_package("stream.tar.gz", content, "version:1.0.2");
  Update update;
  update.version = "1.0.2";
  update.download_url = url("/files/stream.tar.gz");
  update.signature = signature;
  std::uint64_t received = 0;
  // After each chunk, this records the bytes received so far and the sizes of the open download
  // files.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> seen;  // received, open download files
  {
    auto package = updater().download(update, [&](std::size_t chunk, std::optional<std::uint64_t>) {
      received += chunk;
      seen.emplace_back(received, open_download_files(bundle()));
    });
    ASSERT_TRUE(package) << package.error();
    ASSERT_GT(seen.size(), 1u);
    // There is always exactly one open download file, and its size equals the bytes reported so
    // far, so each chunk is written before the callback runs.
    for (const auto& [so_far, files] : seen) EXPECT_EQ(files, std::vector<std::uint64_t>{so_far});
    // While the package lives, the only names beside the bundle are the bundle and one staging
    // folder.
    auto beside = names_in(apps_->path());
    ASSERT_EQ(beside.size(), 2u);
    EXPECT_TRUE(beside[0].starts_with(".bundle.staging-")) << beside[0];
    EXPECT_EQ(beside[1], "bundle");
    EXPECT_EQ(package->size(), content.size());
    // The package's contents stay readable through its descriptor even though the file has no
    // name.
    EXPECT_EQ(read_package(*package), content);
  }
  // Closing the scope destroys the package, which closes the file and removes the staging folder.
  EXPECT_TRUE(open_download_files(bundle()).empty()) << "the file goes with the package";
  EXPECT_EQ(names_in(apps_->path()), std::vector<std::string>{"bundle"}) << "and so does its staging folder";
}

// A bundle on a disk that takes no file (a mounted image) gets its package
// all the same, so the install can fail with its own advice.
TEST(PackageFile, TakesTheTemporaryFolderWhereTheBundleFolderTakesNoFile) {
  TempDir temp;
  korvella::testing::ScopedEnv tmpdir("TMPDIR");
  tmpdir.set(temp.path().string());
  // The parent folder does not exist, so no file can be made beside the bundle, and PackageFile
  // falls back to TMPDIR.
  const fs::path nowhere = temp.path() / "missing" / "bundle";
  {
    auto file = PackageFile::in(nowhere);
    ASSERT_TRUE(file) << file.error();
    UniqueFd fd = std::move(*file).take_file();
    const std::string target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd.get())).string();
    EXPECT_TRUE(target.starts_with((temp.path() / "korvella-download-").string())) << target;
    // The kernel marks an unlinked target with " (deleted)", so the fallback file is unnamed too.
    EXPECT_TRUE(target.ends_with(" (deleted)")) << target;
  }
  // Once fd closes at the end of the scope, nothing remains in the temporary folder.
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{});

  // With TMPDIR missing as well, both places fail, and the error names the place beside the
  // program with ENOENT's text.
  tmpdir.set((temp.path() / "missing-too").string());
  auto none = PackageFile::in(nowhere);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Datei neben dem Programm ließ sich nicht anlegen: No such file or directory");
}

// The prehash reads the file back on a thread of its own, a block at a time:
// every byte counts once, whatever the chunks and however they meet a block.
TEST(PackageFile, PrehashCoversEveryByteOnce) {
  constexpr std::size_t block = 1 << 20;
  struct Case {
    std::size_t total;
    std::size_t chunk;
  };
  // The cases are: no bytes at all; a single chunk; one byte short of a block in odd 4099-byte
  // chunks; exactly one block; one byte past a block; and three blocks plus 12345 in 700001-byte
  // chunks that straddle block edges.
  const Case cases[] = {{0, 1}, {5, 5}, {block - 1, 4099}, {block, block}, {block + 1, 16384}, {3 * block + 12345, 700001}};
  TempDir temp;
  const fs::path bundle = temp.path() / "bundle";
  fs::create_directories(bundle);
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(c.total);
    // The pattern varies from byte to byte, so a block that is skipped or counted twice changes
    // the hash.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
    Prehash expected{};
    // libsodium's generic hash, unkeyed, over the whole input at the size of Prehash. The streamed
    // prehash must match it.
    crypto_generichash(expected.data(), expected.size(), bytes.data(), bytes.size(), nullptr, 0);

    auto file = PackageFile::in(bundle);
    ASSERT_TRUE(file) << file.error();
    for (std::size_t at = 0; at < bytes.size(); at += c.chunk) {
      // The last chunk is shortened to the bytes that remain; with a total of 0 the loop never
      // runs.
      auto appended = file->append(std::span(bytes).subspan(at, std::min(c.chunk, bytes.size() - at)));
      ASSERT_TRUE(appended) << appended.error();
    }
    auto prehash = file->finish_prehash();
    ASSERT_TRUE(prehash) << prehash.error();
    EXPECT_EQ(*prehash, expected) << c.total << " bytes in chunks of " << c.chunk;
    EXPECT_FALSE(file->finish_prehash()) << "only once";
  }
}

TEST_F(UpdateServiceTest, DownloadLeavesNothingBehindOnEveryPath) {
  std::string good = serve_package("p.tar.gz", std::string(200'000, 'p'), "version:1.0.2");
  std::string other_version = serve_package("q.tar.gz", "package", "version:1.0.3");
  // BUNDLE_MARKER lies under resources, so the bundle's only top-level name is "resources", as
  // checked below.
  write_file(bundle() / BUNDLE_MARKER, "old");
  struct Case {
    std::string name;
    std::string path;
    std::string signature;
    std::string error;  // empty: the download succeeds
    bool error_is_start = false;
    std::optional<rlim_t> file_size_limit = std::nullopt;
    bool callback_throws = false;
  };
  // cut=100000 closes the transfer halfway through. A 64 KiB file-size limit stops the 200000-byte
  // package. A throwing callback must come back as an error text instead of escaping download.
  const std::vector<Case> cases = {
      {"good", "/files/p.tar.gz", good, ""},
      {"missing", "/files/none.tar.gz", good, "Download antwortete mit Status 404"},
      {"other version", "/files/q.tar.gz", other_version, "Signatur gilt nicht für Version 1.0.2"},
      {"cut off", "/files/p.tar.gz?cut=100000", good, "Anfrage fehlgeschlagen: transfer closed", true},
      {"disk full", "/files/p.tar.gz", good, "Paket ließ sich nicht speichern: File too large", false, 64 * 1024},
      {"callback fails", "/files/p.tar.gz", good, "zu wenig Arbeitsspeicher", false, std::nullopt, true},
  };
  for (const auto& c : cases) {
    Update update;
    update.version = "1.0.2";
    update.download_url = url(c.path);
    update.signature = c.signature;
    auto on_chunk = [&c](std::size_t, std::optional<std::uint64_t>) {
      if (c.callback_throws) throw std::bad_alloc();
    };
    {
      std::optional<FileSizeLimit> limit;
      if (c.file_size_limit) limit.emplace(*c.file_size_limit);
      auto package = updater().download(update, on_chunk);
      // The limit is lifted as soon as download returns, so nothing else in the test runs under
      // it.
      limit.reset();
      if (c.error.empty()) {
        EXPECT_TRUE(package) << c.name << ": " << package.error();
      } else if (c.error_is_start) {
        ASSERT_FALSE(package) << c.name;
        EXPECT_TRUE(package.error().starts_with(c.error)) << c.name << ": " << package.error();
      } else {
        ASSERT_FALSE(package) << c.name;
        EXPECT_EQ(package.error(), c.error) << c.name;
      }
    }
    // These checks run after the package's scope has closed, so they hold for a failed download
    // and for a successful one alike.
    EXPECT_EQ(names_in(apps_->path()), std::vector<std::string>{"bundle"}) << c.name;
    EXPECT_EQ(names_in(bundle()), std::vector<std::string>{"resources"}) << c.name;
    EXPECT_TRUE(open_download_files(bundle()).empty()) << c.name;
  }
}

// A download takes the install's lock, and its package holds it until it
// is dropped: no other install, in this process or another, gets between
// the download and the install it feeds.
TEST_F(UpdateServiceTest, TheDownloadHoldsTheInstallLockUntilItsPackageGoes) {
  const auto tar = make_tar_gz(bundle_entries("new"));
  std::string signature = serve_package("locked.tar.gz", std::string(tar.begin(), tar.end()), "version:1.0.2");
  write_file(bundle() / BUNDLE_MARKER, "old");
  Update update;
  update.version = "1.0.2";
  update.download_url = url("/files/locked.tar.gz");
  update.signature = signature;

  // What a second instance gets, on a thread of its own.
  auto second = [&] {
    std::vector<std::string> errors;
    std::thread([&] {
      {
        auto download = updater().download(update, {});
        errors.push_back(download ? "downloaded" : download.error());
      }
      auto install = install_bundle(bundle(), Package::unverified_for_testing(make_tar_gz(bundle_entries("second"))));
      errors.push_back(install ? "installed" : install.error());
    }).join();
    return errors;
  };
  const std::vector<std::string> refused(2, std::string(INSTALL_BUSY));

  std::vector<std::string> during_download;
  auto package = updater().download(update, [&](std::size_t, std::optional<std::uint64_t>) {
    // Runs only on the first chunk, so the second attempt happens while the download is still
    // streaming.
    if (during_download.empty()) during_download = second();
  });
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(during_download, refused);
  // The lock outlives the download call itself.
  EXPECT_EQ(second(), refused) << "between the download and the install";
  auto installed = updater().install(update, *package);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(bundle() / BUNDLE_MARKER), "new");
  // The lock outlives the install as well.
  EXPECT_EQ(second(), refused) << "until the package is dropped";
  package = std::unexpected(std::string("dropped"));
  EXPECT_EQ(second(), (std::vector<std::string>{"downloaded", "installed"}));
  // Once the lock is free, the second install runs to the end and replaces the bundle.
  EXPECT_EQ(read_file(bundle() / BUNDLE_MARKER), "second");
  EXPECT_EQ(names_in(apps_->path()), std::vector<std::string>{"bundle"});
}

// A folder that holds more than the bundle (the program unpacked into ~/bin,
// say) is refused before anything is fetched or made beside it.
TEST_F(UpdateServiceTest, ABundleFolderThatHoldsMoreIsRefusedBeforeTheDownload) {
  std::string signature = serve_package("own.tar.gz", "package", "version:1.0.2");
  TempDir apps;
  const fs::path folder = apps.path() / "bin";
  write_file(folder / "korvella", "program");
  write_file(folder / "resources/server/main.mjs", "// server");
  write_file(folder / "my-script.sh", "echo mine");
  Update update;
  update.version = "1.0.2";
  update.download_url = url("/files/own.tar.gz");
  update.signature = signature;
  auto package = updater(folder).download(update, {});
  ASSERT_FALSE(package);
  // korvella and resources belong to the bundle, so only my-script.sh is named as the foreign
  // entry.
  EXPECT_EQ(package.error(), "im Ordner " + folder.string() +
                                 " liegt außer Korvella auch „my-script.sh“; ein Update ersetzt den ganzen Ordner, "
                                 "darum braucht Korvella einen Ordner für sich allein");
  // The refusal happens before the package is requested: the log has no request for it.
  EXPECT_EQ(read_file(root_->path() / "requests.log").find("/files/own.tar.gz"), std::string::npos);
  EXPECT_EQ(names_in(apps.path()), std::vector<std::string>{"bin"});
  // The folder keeps all three of its entries, unchanged.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"korvella", "my-script.sh", "resources"}));
}

}  // namespace
}  // namespace shell::updater
