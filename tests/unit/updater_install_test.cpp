#include "shell/updater/bundle_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <map>
#include <new>
#include <thread>

#include "shell/updater/install_site.hpp"
#include "shell/updater/package_extract.hpp"
#include "support/update_packages.hpp"

namespace shell::updater {
namespace {

using namespace korvella::testing;
using K = ArchiveEntry::Kind;
using E = ArchiveEntry;

// Every entry below root: path -> kind and content or link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(fs::symlink_status(root))) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    auto rel = fs::relative(entry.path(), root).string();
    auto status = entry.symlink_status();
    if (fs::is_symlink(status)) tree[rel] = "link:" + fs::read_symlink(entry.path()).string();
    else if (fs::is_directory(status)) tree[rel] = "dir";
    else tree[rel] = "file:" + read_file(entry.path()) + ((status.permissions() & fs::perms::owner_exec) != fs::perms::none ? ":x" : "");
  }
  return tree;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    apps_ = dir_.path() / "apps";
    bundle_ = apps_ / "bundle";
    make_old_bundle();
  }

  // The old bundle, alone in its parent folder.
  void make_old_bundle() {
    fs::remove_all(apps_);
    fs::create_directories(bundle_ / "resources");
    write_file(bundle_ / "korvella", "old program");
    fs::permissions(bundle_ / "korvella", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    write_file(bundle_ / BUNDLE_MARKER, "old");
    write_file(bundle_ / "resources/old-only.txt", "only in the old bundle");
    old_tree_ = snapshot(bundle_);
  }

  std::expected<void, std::string> install(const std::vector<ArchiveEntry>& entries,
                                           const InstallHooksForTesting& hooks = {}) {
    return install_bundle_for_testing(bundle_, Package::unverified_for_testing(make_tar_gz(entries)), hooks);
  }

  // The one staging folder beside the bundle.
  std::string staging_name() const {
    for (const auto& name : names_in(apps_))
      if (name.starts_with(".bundle.staging-")) return name;
    ADD_FAILURE() << "no staging folder";
    return {};
  }

  void expect_old_bundle_only() {
    EXPECT_EQ(snapshot(bundle_), old_tree_);
    EXPECT_EQ(names_in(apps_), std::vector<std::string>{"bundle"});
  }

  void expect_new_bundle() {
    EXPECT_EQ(read_file(bundle_ / BUNDLE_MARKER), "new");
    EXPECT_FALSE(fs::exists(bundle_ / "resources/old-only.txt"));
    EXPECT_TRUE(::access((bundle_ / "korvella").c_str(), X_OK) == 0);
    EXPECT_EQ(read_file(bundle_ / "resources/current"), "// new");  // through the link
  }

  TempDir dir_;
  fs::path apps_, bundle_;
  std::map<std::string, std::string> old_tree_;
};

TEST_F(Install, GoodPackageReplacesTheBundleAndLeavesNothingBeside) {
  auto ok = install(bundle_entries("new"));
  ASSERT_TRUE(ok) << ok.error();
  expect_new_bundle();
  EXPECT_EQ(names_in(apps_), std::vector<std::string>{"bundle"});
  struct stat st {};
  ASSERT_EQ(::stat(bundle_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "the new folder keeps the old folder's permissions";
}

TEST_F(Install, RefusedPackagesLeaveTheBundleUnchanged) {
  fs::path outside = dir_.path() / "outside";
  struct Case {
    std::string name;
    ArchiveEntry bad;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"dot-dot", E::file("../outside/evil", "x"), "Paket enthält einen Pfad mit \"..\""},
      {"dot-dot inside", E::file("resources/../../outside/evil", "x"), "Paket enthält einen Pfad mit \"..\""},
      {"absolute", E::file((outside / "evil").string(), "x"), "Paket enthält einen absoluten Pfad"},
      {"absolute link", E::link("link", outside.string()), "Paket enthält einen Verweis aus seinem Ordner hinaus"},
      {"link up", E::link("resources/link", "../../outside"), "Paket enthält einen Verweis aus seinem Ordner hinaus"},
      {"link up inside", E::link("link", "resources/../.."), "Paket enthält einen Verweis aus seinem Ordner hinaus"},
      {"hard link", E::link("hard", std::string(BUNDLE_MARKER), K::Hardlink), "Paket enthält einen harten Verweis"},
      {"device", E::special("dev", K::CharDevice), "Paket enthält eine Gerätedatei"},
      {"fifo", E::special("fifo", K::Fifo), "Paket enthält eine Gerätedatei"},
  };
  for (const auto& c : cases) {
    auto entries = bundle_entries("new");
    entries.push_back(c.bad);
    auto result = install(entries);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.name << ": " << result.error();
    expect_old_bundle_only();
    EXPECT_FALSE(fs::exists(outside)) << c.name;
  }
}

TEST_F(Install, PackagesWithoutAnExecutableOrArchiveAreRefused) {
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
      {"no executable", make_tar_gz({E::file("marker.txt", "new")})},
      {"not executable", make_tar_gz({E::file("korvella", "x", 0644)})},
      {"executable is a link", make_tar_gz({E::file("real", "x", 0755), E::link("korvella", "real")})},
      {"executable is a folder", make_tar_gz({E::dir("korvella/")})},
      {"not an archive", {'n', 'o', 't', ' ', 'g', 'z'}},
      {"empty", {}},
  };
  for (const auto& [name, bytes] : cases) {
    auto result = install_bundle_for_testing(bundle_, Package::unverified_for_testing(bytes), {});
    EXPECT_FALSE(result) << name;
    expect_old_bundle_only();
  }
}

TEST_F(Install, FailedStepsLeaveTheOldBundle) {
  struct Case {
    std::string name;
    bool without_exchange;
    InstallStep failing;
    bool throws;  // else the step fails with the error text
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unpacking", false, InstallStep::UnpackEntry, false, "injected failure"},
      {"unpacking throws", false, InstallStep::UnpackEntry, true, "zu wenig Arbeitsspeicher"},
      {"exchange", false, InstallStep::Exchange, false, "injected failure"},
      {"fallback, first rename", true, InstallStep::MoveOldAside, false, "injected failure"},
      {"fallback, second rename", true, InstallStep::MoveNewIn, false, "injected failure"},
  };
  for (const auto& c : cases) {
    InstallHooksForTesting hooks;
    hooks.without_exchange = c.without_exchange;
    int entries = 0;
    hooks.before = [&](InstallStep step) -> std::optional<std::string> {
      // Unpacking fails at its third entry, once some files are written.
      if (step != c.failing || (step == InstallStep::UnpackEntry && ++entries < 3)) return std::nullopt;
      if (c.throws) throw std::bad_alloc();
      return "injected failure";
    };
    auto result = install(bundle_entries("new"), hooks);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    expect_old_bundle_only();
  }
}

TEST_F(Install, UnpackingBeyondTheCapIsRefusedAtTheCap) {
  auto with = [](std::vector<ArchiveEntry> extra) {
    auto entries = bundle_entries("new");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return make_tar_gz(entries);
  };
  std::uint64_t bundle_bytes = 0;
  for (const auto& e : bundle_entries("new")) bundle_bytes += e.content.size();
  const std::string zeros(1 << 20, '\0');
  const auto bomb = with({E::file("big.bin", zeros)});
  // Broken past the cap: refused at the cap, before the break is reached.
  auto broken = bomb;
  broken.resize(broken.size() * 6 / 10);
  std::vector<ArchiveEntry> parts;
  for (int i = 0; i < 20; ++i) parts.push_back(E::file("part" + std::to_string(i), std::string(8 * 1024, '\0')));

  constexpr std::uint64_t CAP = 64 * 1024;
  const std::string too_large = "Paket ist entpackt zu groß";
  struct Case {
    std::string name;
    std::vector<std::uint8_t> package;
    std::uint64_t cap;
    std::string error_start;  // empty: installed
  };
  const std::vector<Case> cases = {
      {"one large file", bomb, CAP, too_large},
      {"broken past the cap", broken, CAP, too_large},
      {"broken, without the cap", broken, MAX_UNPACKED_BYTES, "Paket ist beschädigt"},
      {"files each below the cap", with(parts), CAP, too_large},
      {"one byte above the cap", bomb, bundle_bytes + zeros.size() - 1, too_large},
      {"exactly the cap", bomb, bundle_bytes + zeros.size(), ""},
  };
  for (const auto& c : cases) {
    InstallHooksForTesting hooks;
    hooks.max_unpacked_bytes = c.cap;
    auto result = install_bundle_for_testing(bundle_, Package::unverified_for_testing(c.package), hooks);
    if (c.error_start.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      expect_new_bundle();
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.name << ": " << result.error();
    expect_old_bundle_only();
  }
}

TEST_F(Install, FallbackWithoutExchangeInstallsToo) {
  InstallHooksForTesting hooks;
  hooks.without_exchange = true;
  auto ok = install(bundle_entries("new"), hooks);
  ASSERT_TRUE(ok) << ok.error();
  expect_new_bundle();
  EXPECT_EQ(names_in(apps_), std::vector<std::string>{"bundle"});
}

// A process killed at a step leaves the disk as it was at that moment: a
// child process killed there by SIGKILL shows what remains beside the bundle.
std::vector<std::string> kill_at(const fs::path& bundle, const std::vector<std::uint8_t>& package, bool without_exchange,
                                 InstallStep step, int nth = 1) {
  pid_t pid = ::fork();
  if (pid == 0) {
    InstallHooksForTesting hooks;
    hooks.without_exchange = without_exchange;
    int seen = 0;
    hooks.before = [step, nth, &seen](InstallStep now) -> std::optional<std::string> {
      if (now == step && ++seen == nth) ::kill(::getpid(), SIGKILL);
      return std::nullopt;
    };
    (void)install_bundle_for_testing(bundle, Package::unverified_for_testing(package), hooks);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child did not reach the step";
  return names_in(bundle.parent_path());
}

TEST_F(Install, KilledAroundTheExchangeTheBundlePathIsAlwaysComplete) {
  auto package = make_tar_gz(bundle_entries("new"));

  // Just before the exchange: the old bundle, and the unpacked new one in
  // the staging folder beside it.
  auto names = kill_at(bundle_, package, false, InstallStep::Exchange);
  EXPECT_EQ(snapshot(bundle_), old_tree_);
  ASSERT_EQ(names.size(), 2u);
  ASSERT_TRUE(names[0].starts_with(".bundle.staging-")) << names[0];
  EXPECT_EQ(names_in(apps_ / names[0]), (std::vector<std::string>{".korvella-update", "neu"}));

  // Just after it: the new bundle, and the old one in the staging folder,
  // not yet removed. The first run's staging folder is gone: it was this
  // installer's, and the second run took it for the leftover it was.
  names = kill_at(bundle_, package, false, InstallStep::RemoveOld);
  expect_new_bundle();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(snapshot(apps_ / names[0] / "neu"), old_tree_);
}

TEST_F(Install, KilledBetweenTheFallbackRenamesTheOldBundleSurvivesBeside) {
  // The fallback's worst moment: the bundle path is missing, the old bundle
  // lies complete in the staging folder.
  auto names = kill_at(bundle_, make_tar_gz(bundle_entries("new")), true, InstallStep::MoveNewIn);
  EXPECT_FALSE(fs::exists(bundle_));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with(".bundle.staging-")) << names[0];
  EXPECT_EQ(snapshot(apps_ / names[0] / "alt"), old_tree_);
}

TEST_F(Install, AnOldBundleThatCannotBePutBackStaysWhereTheMessageSays) {
  // The second rename fails, and by then something else stands at the
  // bundle path: the old bundle's only copy is in the staging folder.
  InstallHooksForTesting hooks;
  hooks.without_exchange = true;
  hooks.before = [&](InstallStep now) -> std::optional<std::string> {
    if (now != InstallStep::MoveNewIn) return std::nullopt;
    write_file(bundle_ / "korvella", "in the way");
    return "injected failure";
  };
  auto result = install(bundle_entries("new"), hooks);
  ASSERT_FALSE(result);
  const fs::path kept = apps_ / staging_name() / "alt";
  EXPECT_EQ(result.error(), "injected failure; alter Ordner liegt unter " + kept.string());
  EXPECT_EQ(snapshot(kept), old_tree_);

  // It is no longer the installer's: a later install leaves it be.
  ASSERT_TRUE(install(bundle_entries("new")));
  expect_new_bundle();
  EXPECT_EQ(snapshot(kept), old_tree_);
}

TEST_F(Install, OnlyLeftoversThatCarryTheirOwnMarkAreRemoved) {
  // A real leftover: an install killed mid-unpack.
  auto names = kill_at(bundle_, make_tar_gz(bundle_entries("new")), false, InstallStep::UnpackEntry, 3);
  ASSERT_EQ(names.size(), 2u);
  const std::string killed = names[0];
  ASSERT_TRUE(killed.starts_with(".bundle.staging-")) << killed;
  ASSERT_TRUE(fs::exists(apps_ / killed / "neu/korvella")) << "killed mid-unpack";

  // Look-alikes, each holding something of a person's: names that this or
  // an earlier installer used, one with the right name but no mark, a copy
  // of the real leftover (its mark names another folder), and a link.
  for (const std::string name : {".bundle.old-backup", ".bundle.update-latest", ".bundle.old-2024q1",
                                 ".bundle.update-AbC123", ".bundle.staging-AbC123", "target"})
    write_file(apps_ / name / "notizen.txt", "mine: " + name);
  write_file(apps_ / ".bundle.download-backup", "mine");
  fs::copy(apps_ / killed, apps_ / ".bundle.staging-Copy12", fs::copy_options::recursive);
  fs::create_directory_symlink("target", apps_ / ".bundle.staging-L1nk23");
  const auto before = snapshot(apps_);

  auto ok = install(bundle_entries("new"));
  ASSERT_TRUE(ok) << ok.error();
  expect_new_bundle();
  auto after = snapshot(apps_);
  for (const auto& [path, what] : before) {
    if (path == "bundle" || path.starts_with("bundle/")) continue;
    if (path == killed || path.starts_with(killed + "/")) {
      EXPECT_FALSE(after.contains(path)) << path << " was a leftover";
      continue;
    }
    EXPECT_EQ(after[path], what) << path;
  }
}

// The second of two instances (two sessions on one bundle) at each step of
// the first's install: it is refused at once with its reason and changes
// nothing, and the first installs every entry of its package.
TEST_F(Install, ASecondInstallWhileOneRunsIsRefusedAndTakesNothing) {
  auto entries = bundle_entries("new");
  for (int i = 0; i < 300; ++i) entries.push_back(E::file("resources/data/f" + std::to_string(i), std::to_string(i)));
  const auto package = make_tar_gz(entries);
  const auto second_package = make_tar_gz(bundle_entries("second"));
  ASSERT_TRUE(install_bundle_for_testing(bundle_, Package::unverified_for_testing(package), {}));
  const auto new_tree = snapshot(bundle_);

  struct Case {
    std::string name;
    bool without_exchange;
    InstallStep step;
    int nth;
  };
  const std::vector<Case> cases = {
      {"unpacking", false, InstallStep::UnpackEntry, 150},
      {"checking what was unpacked", false, InstallStep::Verify, 1},
      {"the exchange", false, InstallStep::Exchange, 1},
      {"the first rename", true, InstallStep::MoveOldAside, 1},
      {"between the renames", true, InstallStep::MoveNewIn, 1},
      {"removing the old bundle", false, InstallStep::RemoveOld, 1},
      {"removing the old bundle after the renames", true, InstallStep::RemoveOld, 1},
  };
  for (const auto& c : cases) {
    make_old_bundle();
    std::optional<std::expected<void, std::string>> second;
    int seen = 0;
    InstallHooksForTesting hooks;
    hooks.without_exchange = c.without_exchange;
    hooks.before = [&](InstallStep now) -> std::optional<std::string> {
      if (now == c.step && ++seen == c.nth)
        std::thread([&] { second = install_bundle(bundle_, Package::unverified_for_testing(second_package)); }).join();
      return std::nullopt;
    };
    auto first = install_bundle_for_testing(bundle_, Package::unverified_for_testing(package), hooks);
    ASSERT_TRUE(first) << c.name << ": " << first.error();
    ASSERT_TRUE(second) << c.name << ": the second install did not run";
    ASSERT_FALSE(*second) << c.name;
    EXPECT_EQ(second->error(), INSTALL_BUSY) << c.name;
    EXPECT_EQ(snapshot(bundle_), new_tree) << c.name;
    EXPECT_EQ(names_in(apps_), std::vector<std::string>{"bundle"}) << c.name;
  }
}

// The folder of the program also holds a person's things: the install is
// refused before it touches anything, and the folder stays as it was.
TEST_F(Install, ABundleFolderThatHoldsMoreIsRefusedAndStaysAsItWas) {
  struct Case {
    std::vector<std::string> files;  // besides the bundle's own
    std::string named;
  };
  const std::vector<Case> cases = {
      {{"my-script.sh"}, "„my-script.sh“"},
      {{".notizen"}, "„.notizen“"},
      {{"Fotos/urlaub.jpg"}, "„Fotos“"},
      {{"d.txt", "b.txt", "a.txt", "c.txt"}, "„a.txt“, „b.txt“, „c.txt“ und 1 weitere"},
  };
  for (const auto& c : cases) {
    make_old_bundle();
    for (const auto& file : c.files) write_file(bundle_ / file, "mine: " + file);
    const auto before = snapshot(apps_);
    auto result = install(bundle_entries("new"));
    ASSERT_FALSE(result) << c.named;
    EXPECT_EQ(result.error(), "im Ordner " + bundle_.string() + " liegt außer Korvella auch " + c.named +
                                  "; ein Update ersetzt den ganzen Ordner, darum braucht Korvella einen Ordner für "
                                  "sich allein");
    EXPECT_EQ(snapshot(apps_), before) << c.named;
  }
}

// What was unpacked is checked against the package before it is swapped in:
// an entry that went missing, or changed its kind, fails the install.
TEST_F(Install, AnUnpackedFolderThatLacksAnEntryIsNeverSwappedIn) {
  struct Case {
    std::string entry;
    bool as_file;  // else removed
  };
  for (const auto& c : {Case{std::string(BUNDLE_MARKER), false}, Case{"resources", true}}) {
    InstallHooksForTesting hooks;
    hooks.before = [&](InstallStep now) -> std::optional<std::string> {
      if (now != InstallStep::Verify) return std::nullopt;
      const fs::path unpacked = apps_ / staging_name() / "neu" / c.entry;
      fs::remove_all(unpacked);
      if (c.as_file) write_file(unpacked, "not a folder");
      return std::nullopt;
    };
    auto result = install(bundle_entries("new"), hooks);
    ASSERT_FALSE(result) << c.entry;
    EXPECT_EQ(result.error(), "Paket wurde nicht vollständig entpackt: " + c.entry + " fehlt");
    expect_old_bundle_only();
  }
}

// The old bundle is removed through folder descriptors opened without
// following links: a folder of it swapped for a link while it is removed
// takes nothing outside with it.
TEST_F(Install, RemovingTheOldBundleNeverFollowsALink) {
  const fs::path outside = dir_.path() / "outside";
  for (int i = 0; i < 20; ++i) write_file(outside / ("f" + std::to_string(i)), "outside");
  const auto outside_tree = snapshot(outside);
  const fs::path aside = dir_.path() / "aside";
  for (int round = 0; round < 20; ++round) {
    make_old_bundle();
    for (int i = 0; i < 300; ++i) write_file(bundle_ / "resources/server" / ("f" + std::to_string(i)), "old");
    fs::remove_all(aside);
    std::atomic<bool> done = false;
    std::thread flipper;
    InstallHooksForTesting hooks;
    hooks.before = [&](InstallStep now) -> std::optional<std::string> {
      if (now != InstallStep::RemoveOld) return std::nullopt;
      const fs::path folder = apps_ / staging_name() / "neu" / "resources/server";
      flipper = std::thread([&done, folder, &outside, &aside] {
        while (!done) {
          if (::rename(folder.c_str(), aside.c_str()) != 0) continue;
          (void)::symlink(outside.c_str(), folder.c_str());
          std::this_thread::yield();
          (void)::unlink(folder.c_str());
          (void)::rename(aside.c_str(), folder.c_str());
        }
      });
      return std::nullopt;
    };
    auto ok = install(bundle_entries("new"), hooks);
    done = true;
    if (flipper.joinable()) flipper.join();
    ASSERT_TRUE(ok) << ok.error();
    ASSERT_EQ(snapshot(outside), outside_tree) << "round " << round;
  }
}

TEST(PackageNames, EntryNamesAndLinkTargets) {
  EXPECT_EQ(checked_entry_name("./a/b"), "a/b");
  EXPECT_EQ(checked_entry_name("./"), "");
  EXPECT_EQ(checked_entry_name("dir/"), "dir");
  EXPECT_EQ(checked_entry_name("a..b/c"), "a..b/c");
  EXPECT_FALSE(checked_entry_name("a/../b"));
  EXPECT_FALSE(checked_entry_name(".."));
  EXPECT_FALSE(checked_entry_name("/etc/passwd"));
  EXPECT_TRUE(link_target_stays_inside("server/main.mjs"));
  EXPECT_TRUE(link_target_stays_inside("x..y"));
  EXPECT_FALSE(link_target_stays_inside(""));
  EXPECT_FALSE(link_target_stays_inside("/usr/bin/node"));
  EXPECT_FALSE(link_target_stays_inside(".."));
  EXPECT_FALSE(link_target_stays_inside("a/../b"));
}

}  // namespace
}  // namespace shell::updater
