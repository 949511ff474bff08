#include "shell/updater/bundle_install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/bundle_layout.hpp"
#include "shell/process.hpp"
#include "shell/unique_fd.hpp"
#include "shell/updater/bundle_folder.hpp"
#include "shell/updater/install_site.hpp"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;
using Error = std::unexpected<std::string>;
using Result = std::expected<void, std::string>;

// Inside the staging folder: the new version, unpacked; after an exchange,
// the old one.
constexpr const char* NEW_TREE = "neu";
// Inside the staging folder: the old version, during the two-rename fallback.
constexpr const char* OLD_TREE = "alt";

std::string errno_text() { return system_error_text(errno); }

std::optional<std::string> before(const InstallHooksForTesting& hooks, InstallStep step) {
  return hooks.before ? hooks.before(step) : std::nullopt;
}

Result check_new_bundle(const fs::path& folder) {
  struct stat st {};
  fs::path exe = folder / BUNDLE_EXECUTABLE;
  if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
    return Error("Paket enthält kein ausführbares " + std::string(BUNDLE_EXECUTABLE));
  return {};
}

// The new folder gets the old bundle's permissions (it was made 0700).
Result copy_folder_mode(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0 || ::chmod(to.c_str(), st.st_mode & 07777) != 0)
    return Error("Rechte des Programmordners ließen sich nicht übernehmen: " + errno_text());
  return {};
}

class Swapper {
 public:
  Swapper(const fs::path& bundle, const InstallSite& site, const StagingFolder& staging,
          const InstallHooksForTesting& hooks)
      : name_(bundle.filename()), parent_(site.parent_fd()), staging_(staging), hooks_(hooks) {}

  // Afterwards the bundle path holds the new folder, and the staging folder
  // the old one.
  Result swap() {
    ::syncfs(parent_);  // the new files are on disk before they count
    bool fallback = hooks_.without_exchange;
    if (!fallback) {
      Result done = exchange();
      if (!done && !exchange_unsupported_) return done;
      fallback = !done;
    }
    if (fallback)
      if (Result done = two_renames(); !done) return done;
    ::fsync(parent_);
    return {};
  }

 private:
  std::optional<std::string> hook(InstallStep step) const { return before(hooks_, step); }

  Result exchange() {
    if (auto e = hook(InstallStep::Exchange)) return Error(*e);
    if (::renameat2(staging_.fd(), NEW_TREE, parent_, name_.c_str(), RENAME_EXCHANGE) == 0) return {};
    exchange_unsupported_ = errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
    return Error("Programmordner ließ sich nicht tauschen: " + errno_text());
  }

  // Fallback where the file system cannot exchange: between the two renames
  // the bundle path is missing for a moment.
  Result two_renames() {
    if (auto e = hook(InstallStep::MoveOldAside)) return Error(*e);
    if (::renameat(parent_, name_.c_str(), staging_.fd(), OLD_TREE) != 0)
      return Error("Programmordner ließ sich nicht beiseitelegen: " + errno_text());
    std::optional<std::string> e = hook(InstallStep::MoveNewIn);
    if (!e && ::renameat(staging_.fd(), NEW_TREE, parent_, name_.c_str()) != 0)
      e = "neuer Programmordner ließ sich nicht einsetzen: " + errno_text();
    if (!e) return {};
    if (::renameat(staging_.fd(), OLD_TREE, parent_, name_.c_str()) == 0) return Error(*e);
    // The old bundle's only copy lies in the staging folder: it becomes the
    // person's to move back, and no later install may take it for a leftover.
    staging_.keep();
    return Error(*e + "; alter Ordner liegt unter " + (staging_.path() / OLD_TREE).string());
  }

  fs::path name_;
  int parent_;
  const StagingFolder& staging_;
  const InstallHooksForTesting& hooks_;
  bool exchange_unsupported_ = false;
};

Result install(const fs::path& bundle_in, const Package& package, const InstallHooksForTesting& hooks) {
  auto hook = [&hooks](InstallStep step) { return before(hooks, step); };
  const fs::path bundle = normal_bundle_path(bundle_in);
  // The download's site when it is for this bundle, checked again: a file
  // may have come into the folder since. Else one taken now.
  std::optional<InstallSite> taken;
  const InstallSite* site = package.site();
  if (site == nullptr || site->bundle() != bundle) {
    auto now = InstallSite::take(bundle);
    if (!now) return Error(now.error());
    site = &taken.emplace(std::move(*now));
  } else if (auto ok = check_bundle_folder(bundle); !ok) {
    return ok;
  }
  auto staging = site->staging();
  if (!staging) return Error(staging.error());
  const StagingFolder& folder = **staging;

  if (::mkdirat(folder.fd(), NEW_TREE, 0700) != 0)
    return Error("Ordner für die neue Version ließ sich nicht anlegen: " + errno_text());
  const fs::path fresh = folder.path() / NEW_TREE;
  auto unpacked = extract_package(package.fd(), fresh, hooks.max_unpacked_bytes,
                                  [&hook] { return hook(InstallStep::UnpackEntry); });
  if (!unpacked) return Error(unpacked.error());
  if (auto e = hook(InstallStep::Verify)) return Error(*e);
  if (auto ok = holds_every_entry(fresh, *unpacked); !ok) return ok;
  if (auto ok = check_new_bundle(fresh); !ok) return ok;
  if (auto ok = copy_folder_mode(bundle, fresh); !ok) return ok;
  if (auto ok = Swapper(bundle, *site, folder, hooks).swap(); !ok) return ok;
  (void)hook(InstallStep::RemoveOld);
  folder.remove();  // the old bundle, with the lock still held
  return {};
}

}  // namespace

std::expected<fs::path, std::string> running_bundle_dir() {
  auto exe = executable_path();
  if (!exe) return Error("Programmdatei ließ sich nicht bestimmen: " + exe.error());
  return exe->parent_path();
}

std::expected<void, std::string> install_bundle(const fs::path& bundle, const Package& package) {
  return install(bundle, package, InstallHooksForTesting{});
}

std::expected<void, std::string> install_bundle_for_testing(const fs::path& bundle, const Package& package,
                                                            const InstallHooksForTesting& hooks) {
  return install(bundle, package, hooks);
}

}  // namespace shell::updater
