#pragma once
// Receives a package as it arrives: its bytes go to an unnamed file beside
// the bundle and into the BLAKE2b-512 that a prehashed signature signs, so
// the download needs the same little memory whatever the package's size.
#include <sodium.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "shell/unique_fd.hpp"
#include "shell/updater/minisign.hpp"

namespace shell::updater {

class PackageFile {
 public:
  // The file is made with a name and unlinked at once: it vanishes with its
  // descriptor on every path, a killed process included. bundle: as
  // existing_bundle gives it. Where the bundle's folder takes no file, the
  // system's temporary folder serves instead.
  [[nodiscard]] static std::expected<PackageFile, std::string> beside(const std::filesystem::path& bundle);

  // A failed write (a full disk, say) is an error text; the file is of no
  // use afterwards.
  [[nodiscard]] std::expected<void, std::string> append(std::span<const std::uint8_t> bytes);

  [[nodiscard]] std::uint64_t size() const { return size_; }
  // Ends the prehash; once, after the last append.
  [[nodiscard]] Prehash finish_prehash();
  [[nodiscard]] UniqueFd take_file() && { return std::move(file_); }

 private:
  explicit PackageFile(UniqueFd file);
  UniqueFd file_;
  std::uint64_t size_ = 0;
  crypto_generichash_state prehash_{};
};

}  // namespace shell::updater
