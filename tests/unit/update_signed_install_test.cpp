// The whole road with the real updater: the menu check asks the local HTTPS
// update service, the stand-in server backs up, the package signed with the
// real minisign tool is downloaded, verified and installed into a bundle
// folder of the test.
#include <gtest/gtest.h>

#include "desktop/server_start.hpp"
#include "shell/updater/install_site.hpp"
#include "shell/updater/updater.hpp"
#include "support/scripted_updater.hpp"
#include "support/server_fixture.hpp"
#include "support/update_packages.hpp"
#include "update/update_checks.hpp"

namespace korvella::update {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Runs the real updater against a local HTTPS update service. Two minisign keys are made, one
// trusted and one foreign, and a bundle folder holds an "old" program and marker. The factory
// registered in SetUp builds each updater from a config section that trusts only the "release" key
// and requires signed versions.
class SignedInstall : public testing::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    fs::create_directories(service_root.path() / "files");
    service = std::make_unique<UpdateService>(service_root.path(), test_ca_folder());
    key = make_minisign_key(keys.path(), "release");
    other_key = make_minisign_key(keys.path(), "other");
    installed = app->root() / "installed";
    write_file(installed / "korvella", "old");
    // Gives the owner read, write and execute rights on the old program file.
    fs::permissions(installed / "korvella", fs::perms::owner_all);
    write_file(installed / BUNDLE_MARKER, "old");

    // The placeholders are filled in by the updater for each request; base() points at the local
    // service.
    auto endpoint = service->base() + "/api/updates/{{target}}-{{arch}}/{{current_version}}?paket={{bundle_type}}";
    app->registry().manage(std::make_shared<UpdaterFactoryForTesting>(UpdaterFactoryForTesting{
        [this, endpoint](shell::App& a, std::chrono::seconds timeout) -> shell::Result<std::unique_ptr<AppUpdater>> {
          nlohmann::ordered_json section = {
              {"endpoints", {endpoint}}, {"pubkey", key.config_pubkey()}, {"requireSignedVersion", true}};
          // Built from the running version and the timeout the flow asks for; a config error
          // becomes the factory's error.
          auto settings = shell::updater::settings_from_config(section, a.context().package.version, timeout);
          if (!settings) return std::unexpected(settings.error());
          // The test CA is trusted so that HTTPS to the local service can be verified.
          settings->extra_ca_file = (test_ca_folder() / "ca.crt").string();
          // Points the install at the test's folder.
          settings->bundle_dir = installed;
          return wrap_updater(shell::updater::Updater(*settings));
        }}));
  }

  void TearDown() override {
    // The update service is torn down before the base fixture's own teardown.
    service.reset();
    ServerFixture::TearDown();
  }

  // Serves a package of a bundle marked "new", signed as sign says, and a
  // manifest that offers it as version.
  void offer_package(const std::string& version, const std::function<std::string(const fs::path&)>& sign,
                     bool change_byte_after_signing = false) {
    fs::path package = service_root.path() / "files/pkg.tar.gz";
    write_bytes(package, make_tar_gz(bundle_entries("new")));
    std::string signature = sign(package);
    // Flipping one bit of the middle byte after signing makes the signature no longer match the
    // package content.
    if (change_byte_after_signing) {
      auto bytes = read_bytes(package);
      bytes[bytes.size() / 2] ^= 0x20;
      write_bytes(package, bytes);
    }
    // The package URL is given relative to the service through the {{base}} placeholder.
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "Neue Etiketten"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", "{{base}}/files/pkg.tar.gz"}, {"signature", signature}}}}}};
    write_file(service_root.path() / "manifest.json", manifest.dump());
  }

  void start_ready() { ASSERT_TRUE(testing::start_server_until_ready(*app)); }

  TempDir service_root, keys;
  std::unique_ptr<UpdateService> service;
  MinisignKey key, other_key;
  fs::path installed;
};

TEST_F(SignedInstall, PackagesThatDoNotVerifyChangeNothing) {
  const std::string prefix = "Das Update ließ sich nicht laden (";
  const std::string suffix = "). Es wurde nichts verändert.";
  struct Case {
    std::string name;
    std::function<std::string(const fs::path&)> sign;
    bool change_byte;
    std::string reason;
  };
  // Each row breaks the signature one way. The extra true gives the old format, the second row
  // changes the content, the third uses the untrusted key, and the last signs for 1.0.3 while
  // 1.0.2 is offered.
  const std::vector<Case> cases = {
      {"legacy signature", [&](const fs::path& p) { return sign_file(key, p, "version:1.0.2", true); }, false,
       "Signatur im alten Format ohne Vorab-Hash wird nicht angenommen"},
      {"changed byte", [&](const fs::path& p) { return sign_file(key, p, "version:1.0.2"); }, true,
       "Signatur passt nicht zum Paket"},
      {"other key", [&](const fs::path& p) { return sign_file(other_key, p, "version:1.0.2"); }, false,
       "Signatur stammt von einem anderen Schlüssel"},
      {"other version", [&](const fs::path& p) { return sign_file(key, p, "timestamp:1\tversion:1.0.3"); }, false,
       "Signatur gilt nicht für Version 1.0.2"},
  };
  for (const auto& c : cases) {
    // The server is started on each pass, so every case begins with a running server that it must
    // leave running.
    start_ready();
    offer_package("1.0.2", c.sign, c.change_byte);
    app->push_dialog_answer(true);
    // With the queued confirmation, the menu check runs the whole path: check, dialog, backup,
    // download and verification.
    check_updates_from_menu(app, desktop::built_in_server(app));

    auto status = *app->state<Updates>().status.lock();
    EXPECT_EQ(status.phase, "fehler") << c.name;
    EXPECT_EQ(status.text, prefix + c.reason + suffix) << c.name;
    EXPECT_EQ(read_file(installed / BUNDLE_MARKER), "old") << c.name;
    EXPECT_NE(server_pid(), -1) << c.name << ": the server keeps running";
    EXPECT_EQ(app->restarts(), 0) << c.name;
  }
}

// Another instance installing into the same folder, or a bundle folder that
// holds a person's file: the flow ends in its download failure before
// anything is fetched, the server keeps running and nothing changes.
TEST_F(SignedInstall, AnInstallThatIsNotOursToMakeEndsBeforeTheDownload) {
  struct Case {
    std::string name;
    std::function<std::optional<shell::updater::InstallSite>()> arrange;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"another install runs", [&] { return std::optional(*shell::updater::InstallSite::take(installed)); },
       std::string(shell::updater::INSTALL_BUSY)},
      {"a person's file in the folder",
       [&] {
         write_file(installed / "notizen.txt", "mine");
         return std::optional<shell::updater::InstallSite>();
       },
       "im Ordner " + installed.string() +
           " liegt außer Korvella auch „notizen.txt“; ein Update ersetzt den ganzen Ordner, darum braucht Korvella "
           "einen Ordner für sich allein"},
  };
  for (const auto& c : cases) {
    start_ready();
    offer_package("1.0.2", [&](const fs::path& p) { return sign_file(key, p, "version:1.0.2"); });
    auto other = c.arrange();
    // Staging folders appear beside the bundle with the ".installed." prefix; comparing before and
    // after shows none was created.
    auto stagings = [&] {
      auto names = names_in(app->root());
      std::erase_if(names, [](const std::string& name) { return !name.starts_with(".installed."); });
      return names;
    };
    const auto beside = stagings();
    const auto inside = names_in(installed);
    app->push_dialog_answer(true);
    check_updates_from_menu(app, desktop::built_in_server(app));

    auto status = *app->state<Updates>().status.lock();
    EXPECT_EQ(status.phase, "fehler") << c.name;
    EXPECT_EQ(status.text, "Das Update ließ sich nicht laden (" + c.reason + "). Es wurde nichts verändert.") << c.name;
    EXPECT_EQ(read_file(installed / BUNDLE_MARKER), "old") << c.name;
    EXPECT_NE(server_pid(), -1) << c.name << ": the server keeps running";
    EXPECT_EQ(app->restarts(), 0) << c.name;
    // The service's request log must not contain the package path, proving the failure came before
    // any download.
    EXPECT_EQ(read_file(service_root.path() / "requests.log").find("/files/pkg.tar.gz"), std::string::npos) << c.name;
    EXPECT_EQ(stagings(), beside) << c.name;
    EXPECT_EQ(names_in(installed), inside) << c.name;
  }
}

// No server is started: the check alone ends in the up-to-date dialog, because 1.0.1 equals the
// running version.
TEST_F(SignedInstall, VersionNotAboveTheRunningOneIsNotOffered) {
  offer_package("1.0.1", [&](const fs::path& p) { return sign_file(key, p, "version:1.0.1"); });
  check_updates_from_menu(app, desktop::built_in_server(app));
  ASSERT_EQ(app->dialogs().size(), 1u);
  EXPECT_EQ(app->dialogs()[0].title, "Korvella ist aktuell");
  EXPECT_EQ(app->dialogs()[0].message, "Version 1.0.1 ist die neueste Version.");
  EXPECT_EQ(read_file(installed / BUNDLE_MARKER), "old");
}

TEST_F(SignedInstall, GoodPackageIsInstalledAndTheProgramRestarts) {
  start_ready();
  // A trusted comment with more fields than the version is accepted as long as it names 1.0.2.
  offer_package("1.0.2", [&](const fs::path& p) { return sign_file(key, p, "timestamp:1\tversion:1.0.2\tfile:pkg"); });
  app->push_dialog_answer(true);
  check_updates_from_menu(app, desktop::built_in_server(app));

  auto status = *app->state<Updates>().status.lock();
  EXPECT_EQ(status.phase, "neustart") << status.text;
  EXPECT_EQ(app->restarts(), 1);
  EXPECT_EQ(read_file(installed / BUNDLE_MARKER), "new");
  EXPECT_EQ(read_file(installed / "resources/current"), "// new");
  // The server was stopped for the install and is not started again; a restart is counted instead.
  EXPECT_EQ(server_pid(), -1);
  EXPECT_TRUE(log_contains("[Programm] Update auf 1.0.2 installiert, Neustart\n"));
  std::vector<std::string> beside;
  // After success no staging folder with the ".installed." prefix is left beside the bundle.
  for (const auto& e : fs::directory_iterator(app->root())) beside.push_back(e.path().filename().string());
  for (const auto& name : beside) EXPECT_FALSE(name.starts_with(".installed.")) << name;
}

}  // namespace
}  // namespace korvella::update
