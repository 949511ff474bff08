#include "shell/updater/bundle_install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/process.hpp"
#include "shell/unique_fd.hpp"
#include "shell/updater/beside_bundle.hpp"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;
using Error = std::unexpected<std::string>;
using Result = std::expected<void, std::string>;

std::string errno_text() { return std::strerror(errno); }

// A folder beside the bundle that is removed again unless released.
class TempFolder {
 public:
  explicit TempFolder(fs::path path) : path_(std::move(path)) {}
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::expected<fs::path, std::string> make_folder_beside(const fs::path& bundle, BesideKind kind) {
  std::string pattern = beside_template(bundle, kind);
  if (::mkdtemp(pattern.data()) == nullptr)
    return Error("Ordner neben dem Programm ließ sich nicht anlegen: " + errno_text());
  return fs::path(pattern);
}

Result check_new_bundle(const fs::path& folder) {
  struct stat st {};
  fs::path exe = folder / BUNDLE_EXECUTABLE;
  if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
    return Error("Paket enthält kein ausführbares " + std::string(BUNDLE_EXECUTABLE));
  return {};
}

// The new folder gets the old bundle's permissions (mkdtemp makes it 0700).
Result copy_folder_mode(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0 || ::chmod(to.c_str(), st.st_mode & 07777) != 0)
    return Error("Rechte des Programmordners ließen sich nicht übernehmen: " + errno_text());
  return {};
}

class Swapper {
 public:
  Swapper(const fs::path& bundle, const InstallHooksForTesting& hooks) : bundle_(bundle), hooks_(hooks) {}

  // Afterwards the bundle path holds the new folder and `fresh` the old one.
  Result swap(const fs::path& fresh) {
    UniqueFd parent(::open(bundle_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return Error("Ordner des Programms ließ sich nicht öffnen: " + errno_text());
    ::syncfs(parent.get());  // the new files are on disk before they count
    bool fallback = hooks_.without_exchange;
    if (!fallback) {
      Result done = exchange(parent.get(), fresh);
      if (!done && !exchange_unsupported_) return done;
      fallback = !done;
    }
    if (fallback)
      if (Result done = two_renames(fresh); !done) return done;
    ::fsync(parent.get());
    return {};
  }

 private:
  std::optional<std::string> hook(InstallStep step) const {
    return hooks_.before ? hooks_.before(step) : std::nullopt;
  }

  Result exchange(int parent, const fs::path& fresh) {
    if (auto e = hook(InstallStep::Exchange)) return Error(*e);
    if (::renameat2(parent, fresh.filename().c_str(), parent, bundle_.filename().c_str(), RENAME_EXCHANGE) == 0)
      return {};
    exchange_unsupported_ = errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
    return Error("Programmordner ließ sich nicht tauschen: " + errno_text());
  }

  // Fallback where the filesystem cannot exchange: between the two renames
  // the bundle path is missing for a moment.
  Result two_renames(const fs::path& fresh) {
    auto aside = make_folder_beside(bundle_, BesideKind::Old);
    if (!aside) return Error(aside.error());
    if (auto e = hook(InstallStep::MoveOldAside)) return fail_and_remove(*aside, *e);
    if (::rename(bundle_.c_str(), aside->c_str()) != 0)
      return fail_and_remove(*aside, "Programmordner ließ sich nicht beiseitelegen: " + errno_text());
    std::optional<std::string> e = hook(InstallStep::MoveNewIn);
    if (!e && ::rename(fresh.c_str(), bundle_.c_str()) != 0) e = "neuer Programmordner ließ sich nicht einsetzen: " + errno_text();
    if (e) {
      if (::rename(aside->c_str(), bundle_.c_str()) != 0)
        return Error(*e + "; alter Ordner liegt unter " + aside->string());
      return Error(*e);
    }
    // `fresh` takes the old bundle, as after an exchange.
    std::error_code ignored;
    if (::rename(aside->c_str(), fresh.c_str()) != 0) fs::remove_all(*aside, ignored);
    return {};
  }

  static Result fail_and_remove(const fs::path& folder, std::string text) {
    std::error_code ignored;
    fs::remove(folder, ignored);
    return Error(std::move(text));
  }

  const fs::path& bundle_;
  const InstallHooksForTesting& hooks_;
  bool exchange_unsupported_ = false;
};

Result install(const fs::path& bundle_in, const Package& package, const InstallHooksForTesting& hooks) {
  auto bundle = existing_bundle(bundle_in);
  if (!bundle) return Error(bundle.error());
  remove_leftovers_beside(*bundle);

  auto fresh_path = make_folder_beside(*bundle, BesideKind::Update);
  if (!fresh_path) return Error(fresh_path.error());
  TempFolder fresh(*fresh_path);  // removed at the end: on success it holds the old bundle
  auto before_entry = [&hooks]() -> std::optional<std::string> {
    return hooks.before ? hooks.before(InstallStep::UnpackEntry) : std::nullopt;
  };
  if (auto ok = extract_package(package.fd(), fresh.path(), hooks.max_unpacked_bytes, before_entry); !ok) return ok;
  if (auto ok = check_new_bundle(fresh.path()); !ok) return ok;
  if (auto ok = copy_folder_mode(*bundle, fresh.path()); !ok) return ok;
  if (auto ok = Swapper(*bundle, hooks).swap(fresh.path()); !ok) return ok;
  if (hooks.before) (void)hooks.before(InstallStep::RemoveOld);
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
