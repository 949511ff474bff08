#pragma once
// An update package whose signature has been verified: an unnamed file
// beside the bundle, gone when the last descriptor closes. Only the
// updater's download makes one, so nothing unverified reaches the install.
#include <cstdint>
#include <utility>
#include <vector>

#include "shell/unique_fd.hpp"

namespace shell::updater {

class Updater;

class Package {
 public:
  // The package's file; a reader seeks to its start first.
  [[nodiscard]] int fd() const { return file_.get(); }
  [[nodiscard]] std::uint64_t size() const { return size_; }

  // A package that no signature check has seen, in a memory file; for tests
  // of the install. Throws when the file cannot be made.
  [[nodiscard]] static Package unverified_for_testing(const std::vector<std::uint8_t>& bytes);

 private:
  friend class Updater;
  Package(UniqueFd file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  UniqueFd file_;
  std::uint64_t size_ = 0;
};

}  // namespace shell::updater
