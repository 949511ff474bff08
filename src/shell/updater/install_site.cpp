/*
 * Sets up and guards the folder beside the bundle in which an install works. InstallSite::take
 * opens the bundle's parent and locks it with flock, then sweeps out the staging folders of
 * earlier runs, checks the bundle folder and makes a fresh StagingFolder. The parent's descriptor
 * keeps the lock for as long as the site lives. A StagingFolder is made by mkdtemp, opened, and
 * marked with a file whose text names its device and inode, so a later run can tell its own folder
 * from a copy or a name that only looks alike. The folder removes itself on destruction unless
 * keep was called or the object was moved from.
 */
#include "shell/updater/install_site.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "shell/process.hpp"
#include "shell/updater/bundle_folder.hpp"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;
using Error = std::unexpected<std::string>;

constexpr std::size_t UNIQUE_LENGTH = 6;  // the XXXXXX of mkdtemp

// Example: bundle "/opt/App" gives ".App.staging-", and mkdtemp fills in the six characters after
// it.
std::string staging_prefix(const fs::path& bundle) { return "." + bundle.filename().string() + ".staging-"; }

// glibc fills the template with ASCII letters and digits.
bool is_staging_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  // This checks the name only; the caller still opens the entry and checks its mark before
  // anything is removed.
  return name.size() == UNIQUE_LENGTH && std::ranges::all_of(name, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

std::string mark_text(dev_t dev, ino_t ino) {
  return "Arbeitsordner eines Korvella-Updates\n" + std::to_string(dev) + ":" + std::to_string(ino) + "\n";
}

// Whether the open folder holds a mark that names this very folder; a copy
// of a staging folder, or one put back from a backup, names another.
bool holds_own_mark(int folder) {
  struct stat dir {};
  if (::fstat(folder, &dir) != 0 || !S_ISDIR(dir.st_mode)) return false;
  const std::string expected = mark_text(dir.st_dev, dir.st_ino);
  // O_NOFOLLOW refuses a mark that is a symlink, and O_NONBLOCK keeps a FIFO of that name from
  // blocking the open. The regular-file and size checks then let through only a file of exactly
  // the expected length.
  UniqueFd mark(::openat(folder, std::string(STAGING_MARK).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!mark || ::fstat(mark.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) != expected.size())
    return false;
  std::string text(expected.size(), '\0');
  // A short read or different content means the mark names some other folder, so this one is not
  // counted as a leftover.
  return ::pread(mark.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) && text == expected;
}

UniqueFd open_folder_at(int parent, const char* name) {
  return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Removes the staging folders of this bundle whose mark names them, and
// nothing else. Only with the lock held. Best effort.
void remove_staging_leftovers(int parent_fd, const fs::path& bundle) {
  const std::string prefix = staging_prefix(bundle);
  std::vector<std::string> leftovers;
  std::error_code ec;
  // An error while listing simply ends the scan, and any remaining leftovers wait for a later run.
  fs::directory_iterator it(bundle.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!is_staging_name(name, prefix)) continue;
    UniqueFd folder = open_folder_at(parent_fd, name.c_str());  // a link of such a name is not ours
    if (folder && holds_own_mark(folder.get())) leftovers.push_back(std::move(name));
  }
  // Names are gathered first and removed after the listing ends, so the iterator never walks a
  // folder whose entries are vanishing.
  for (const auto& name : leftovers) fs::remove_all(bundle.parent_path() / name, ec);
}

}  // namespace

// --- the staging folder ---------------------------------------------------------

std::expected<StagingFolder, std::string> StagingFolder::make(int parent_fd, const fs::path& bundle) {
  std::string pattern = (bundle.parent_path() / (staging_prefix(bundle) + std::string(UNIQUE_LENGTH, 'X'))).string();
  // mkdtemp rewrites the X characters in place and creates the folder with mode 0700. It fails
  // where the parent takes no new folder.
  if (::mkdtemp(pattern.data()) == nullptr)
    return Error("Arbeitsordner neben dem Programm ließ sich nicht anlegen: " + system_error_text(errno));
  fs::path path(pattern);
  // The folder is opened through the locked parent's descriptor. The dev and ino read from it are
  // what the mark names and what remove compares against later.
  UniqueFd fd = open_folder_at(parent_fd, path.filename().c_str());
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    // errno is saved here because unlinkat may change it.
    const int error = errno;
    ::unlinkat(parent_fd, path.filename().c_str(), AT_REMOVEDIR);
    return Error("Arbeitsordner neben dem Programm ließ sich nicht öffnen: " + system_error_text(error));
  }
  StagingFolder folder(std::move(path), std::move(fd), st.st_dev, st.st_ino);  // removed again on failure
  UniqueFd mark(::openat(folder.fd(), std::string(STAGING_MARK).c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!mark) return Error("Arbeitsordner ließ sich nicht kennzeichnen: " + system_error_text(errno));
  if (auto written = write_all(mark.get(), mark_text(st.st_dev, st.st_ino)); !written)
    return Error("Arbeitsordner ließ sich nicht kennzeichnen: " + written.error());
  return folder;
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      fd_(std::move(other.fd_)),
      dev_(other.dev_),
      ino_(other.ino_),
      removed_(std::exchange(other.removed_, true)) {}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
  if (this != &other) {
    // The folder this object held is removed before it takes over the other object's folder.
    remove();
    path_ = std::exchange(other.path_, {});
    fd_ = std::move(other.fd_);
    dev_ = other.dev_;
    ino_ = other.ino_;
    removed_ = std::exchange(other.removed_, true);
  }
  return *this;
}

void StagingFolder::remove() const {
  if (removed_ || path_.empty()) return;
  removed_ = true;
  struct stat st {};
  // lstat works on the path, not the fd. If the path no longer names the folder that was made
  // (renamed away, replaced, or now a link), nothing is removed.
  if (::lstat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != dev_ || st.st_ino != ino_) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);  // opens each folder with O_NOFOLLOW and removes relative to it
}

void StagingFolder::keep() const {
  if (removed_) return;
  removed_ = true;
  ::unlinkat(fd_.get(), std::string(STAGING_MARK).c_str(), 0);
}

// --- the site --------------------------------------------------------------------

std::expected<InstallSite, std::string> InstallSite::take(const fs::path& bundle_in) {
  const fs::path bundle = normal_bundle_path(bundle_in);
  // This descriptor carries the flock, and closing it when the site is destroyed releases the
  // lock.
  UniqueFd parent(::open(bundle.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return Error("Ordner des Programms ließ sich nicht öffnen: " + system_error_text(errno));
  // LOCK_NB makes a second install fail at once with INSTALL_BUSY instead of waiting; on EINTR the
  // call is simply retried.
  while (::flock(parent.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Error(std::string(INSTALL_BUSY));
    return Error("Ordner des Programms ließ sich nicht sperren: " + system_error_text(errno));
  }
  InstallSite site(bundle, std::move(parent));
  // Leftovers are swept only now that the lock is held, so the staging folder of an install that
  // is still running can never be taken as one.
  remove_staging_leftovers(site.parent_fd(), bundle);
  if (auto ok = check_bundle_folder(bundle); !ok) return Error(ok.error());
  // A failed staging folder is kept as text rather than returned as an error, so the site stays
  // usable and staging() hands out that text later.
  if (auto staging = StagingFolder::make(site.parent_fd(), bundle)) site.staging_.emplace(std::move(*staging));
  else site.no_staging_ = staging.error();
  return site;
}

std::expected<const StagingFolder*, std::string> InstallSite::staging() const {
  if (!staging_) return Error(no_staging_);
  return &*staging_;
}

}  // namespace shell::updater
