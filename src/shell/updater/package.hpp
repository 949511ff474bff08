#pragma once
// An update package whose signature has been verified: an unnamed file in
// the install's staging folder, gone when the last descriptor closes. Only
// the updater's download makes one, so nothing unverified reaches the
// install. It holds the install's site (the lock and the staging folder)
// from the download until it is dropped, so no other install runs between
// the download and the install.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "shell/unique_fd.hpp"
#include "shell/updater/install_site.hpp"

namespace shell::updater {

class Updater;

class Package {
 public:
  // The package's file; a reader seeks to its start first.
  [[nodiscard]] int fd() const { return file_.get(); }
  [[nodiscard]] std::uint64_t size() const { return size_; }
  // The site its download took; none for a package made for a test.
  [[nodiscard]] const InstallSite* site() const { return site_ ? &*site_ : nullptr; }

  // A package that no signature check has seen, in a memory file; for tests
  // of the install. Throws when the file cannot be made.
  [[nodiscard]] static Package unverified_for_testing(const std::vector<std::uint8_t>& bytes);

 private:
  friend class Updater;
  Package(UniqueFd file, std::uint64_t size, std::optional<InstallSite> site = std::nullopt)
      : file_(std::move(file)), size_(size), site_(std::move(site)) {}
  UniqueFd file_;
  std::uint64_t size_ = 0;
  std::optional<InstallSite> site_;  // goes first: its staging folder, then its lock
};

}  // namespace shell::updater
