#pragma once
// The bytes of an update package whose signature has been verified. Only the
// updater's download makes one, so nothing unverified reaches the install.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace shell::updater {

class Updater;

class Package {
 public:
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }

  // A package that no signature check has seen; for tests of the install.
  [[nodiscard]] static Package unverified_for_testing(std::vector<std::uint8_t> bytes) {
    return Package(std::move(bytes));
  }

 private:
  friend class Updater;
  explicit Package(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes_;
};

}  // namespace shell::updater
