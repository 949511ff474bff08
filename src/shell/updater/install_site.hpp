#pragma once
// What one install holds beside the bundle, and how it proves it its own.
//
// One install at a time: an install holds an exclusive flock on the folder
// that holds the bundle for its whole run, from the download through the
// swap to the removal of the old bundle. Every instance honours it, in any
// session, and it is free again when its holder dies.
//
// Everything the installer puts beside the bundle (the download, the
// unpacked new version, the old one after the swap) lies in one staging
// folder ".<bundle>.staging-XXXXXX" on the bundle's file system, so the swap
// is a rename. Its mark, written before anything else, names that very
// folder by device and inode. Only a folder whose mark names it counts as a
// leftover of an earlier run, never a name alone, and leftovers are removed
// only while the lock is held.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/unique_fd.hpp"

namespace shell::updater {

inline constexpr std::string_view STAGING_MARK = ".korvella-update";
inline constexpr std::string_view INSTALL_BUSY = "ein anderes Korvella installiert gerade ein Update";

class StagingFolder {
 public:
  // Makes the folder beside the bundle, with its mark.
  [[nodiscard]] static std::expected<StagingFolder, std::string> make(int parent_fd, const std::filesystem::path& bundle);

  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&& other) noexcept;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() { remove(); }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] int fd() const { return fd_.get(); }
  // Removes the folder and all in it, once, while its path still names the
  // folder it made; links inside are removed, never followed. Best effort.
  void remove() const;
  // Leaves the folder where it is, without its mark: it holds what is no
  // longer the installer's to remove.
  void keep() const;

 private:
  StagingFolder(std::filesystem::path path, UniqueFd fd, dev_t dev, ino_t ino)
      : path_(std::move(path)), fd_(std::move(fd)), dev_(dev), ino_(ino) {}
  std::filesystem::path path_;
  UniqueFd fd_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  // The folder is gone once removed; removing is not a change of what this
  // object stands for, so an install that only sees it can do it.
  mutable bool removed_ = false;
};

class InstallSite {
 public:
  // Locks the bundle's parent folder, refused at once with INSTALL_BUSY
  // while another install holds it; then removes the leftovers of earlier
  // runs, checks the bundle folder (check_bundle_folder) and makes this run's
  // staging folder. A folder that takes no staging folder (a mounted image)
  // is not an error here: staging() says why.
  [[nodiscard]] static std::expected<InstallSite, std::string> take(const std::filesystem::path& bundle);

  // The bundle path, made normal.
  [[nodiscard]] const std::filesystem::path& bundle() const { return bundle_; }
  [[nodiscard]] int parent_fd() const { return parent_.get(); }
  // The staging folder, or why there is none.
  [[nodiscard]] std::expected<const StagingFolder*, std::string> staging() const;

 private:
  InstallSite(std::filesystem::path bundle, UniqueFd parent) : bundle_(std::move(bundle)), parent_(std::move(parent)) {}
  std::filesystem::path bundle_;
  UniqueFd parent_;  // holds the lock; closed last
  std::optional<StagingFolder> staging_;
  std::string no_staging_;
};

}  // namespace shell::updater
