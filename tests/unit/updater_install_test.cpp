#include "shell/updater/bundle_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <new>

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
    fs::create_directories(bundle_ / "resources");
    write_file(bundle_ / "korvella", "old program");
    fs::permissions(bundle_ / "korvella", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    write_file(bundle_ / "marker.txt", "old");
    write_file(bundle_ / "old-only.txt", "only in the old bundle");
    old_tree_ = snapshot(bundle_);
  }

  std::expected<void, std::string> install(const std::vector<ArchiveEntry>& entries,
                                           const InstallHooksForTesting& hooks = {}) {
    return install_bundle_for_testing(bundle_, Package::unverified_for_testing(make_tar_gz(entries)), hooks);
  }

  void expect_old_bundle_only() {
    EXPECT_EQ(snapshot(bundle_), old_tree_);
    EXPECT_EQ(names_in(apps_), std::vector<std::string>{"bundle"});
  }

  void expect_new_bundle() {
    EXPECT_EQ(read_file(bundle_ / "marker.txt"), "new");
    EXPECT_FALSE(fs::exists(bundle_ / "old-only.txt"));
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
      {"hard link", E::link("hard", "marker.txt", K::Hardlink), "Paket enthält einen harten Verweis"},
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

// A process killed at a step leaves the disk as it was at that moment; a
// child process that ends itself there shows what remains.
std::vector<std::string> kill_at(const fs::path& bundle, const std::vector<std::uint8_t>& package, bool without_exchange,
                                 InstallStep step) {
  pid_t pid = ::fork();
  if (pid == 0) {
    InstallHooksForTesting hooks;
    hooks.without_exchange = without_exchange;
    hooks.before = [step](InstallStep now) -> std::optional<std::string> {
      if (now == step) ::_exit(0);
      return std::nullopt;
    };
    (void)install_bundle_for_testing(bundle, Package::unverified_for_testing(package), hooks);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not reach the step";
  return names_in(bundle.parent_path());
}

TEST_F(Install, KilledAroundTheExchangeTheBundlePathIsAlwaysComplete) {
  auto package = make_tar_gz(bundle_entries("new"));

  // Just before the exchange: the old bundle, and the unpacked new one beside it.
  auto names = kill_at(bundle_, package, false, InstallStep::Exchange);
  EXPECT_EQ(snapshot(bundle_), old_tree_);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with(".bundle.update-"));
  fs::remove_all(apps_ / names[0]);

  // Just after it: the new bundle, and the old one beside it, not yet removed.
  names = kill_at(bundle_, package, false, InstallStep::RemoveOld);
  expect_new_bundle();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(snapshot(apps_ / names[0]), old_tree_);
}

TEST_F(Install, KilledBetweenTheFallbackRenamesTheOldBundleSurvivesBeside) {
  // The fallback's worst moment: the bundle path is missing, the old bundle
  // lies complete beside it.
  auto names = kill_at(bundle_, make_tar_gz(bundle_entries("new")), true, InstallStep::MoveNewIn);
  EXPECT_FALSE(fs::exists(bundle_));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with(".bundle.old-"));
  EXPECT_EQ(snapshot(apps_ / names[0]), old_tree_);
}

TEST_F(Install, LeftoversOfInterruptedInstallsGoAndNothingElse) {
  // A real leftover: the unpacked new version of an install killed before its swap.
  auto names = kill_at(bundle_, make_tar_gz(bundle_entries("new")), false, InstallStep::Exchange);
  ASSERT_EQ(names.size(), 2u);
  ASSERT_TRUE(names[0].starts_with(".bundle.update-"));
  fs::create_directories(apps_ / ".bundle.update-AbC123/resources");
  fs::create_directories(apps_ / ".bundle.old-x9Y8z7");
  write_file(apps_ / ".bundle.old-x9Y8z7/korvella", "old program");
  write_file(apps_ / ".bundle.download-Q1w2E3", "part of a package");

  // Look-alikes that the installer never makes.
  const std::vector<std::string> folders = {".bundle.update-AbC12", ".bundle.update-AbC1234", ".bundle.update-AbC_23",
                                            ".bundle.backup-AbC123", ".other.update-AbC123", "bundle.update-AbC123",
                                            ".bundle.download-AbC123", "target"};
  for (const auto& name : folders) fs::create_directories(apps_ / name);
  write_file(apps_ / ".bundle.old-AbC123", "a file, not a folder");
  write_file(apps_ / "target/keep.txt", "kept");
  fs::create_directory_symlink("target", apps_ / ".bundle.update-L1nk23");

  auto ok = install(bundle_entries("new"));
  ASSERT_TRUE(ok) << ok.error();
  expect_new_bundle();
  std::vector<std::string> expected = folders;
  expected.insert(expected.end(), {"bundle", ".bundle.old-AbC123", ".bundle.update-L1nk23"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(apps_), expected);
  EXPECT_EQ(read_file(apps_ / "target/keep.txt"), "kept");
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
