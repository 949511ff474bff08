#pragma once
// Receives a package as it arrives: its bytes go to an unnamed file beside
// the bundle and into the BLAKE2b-512 that a prehashed signature signs, so
// the download needs the same little memory whatever the package's size.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "shell/unique_fd.hpp"
#include "shell/updater/minisign.hpp"

namespace shell::updater {

class FilePrehash;

class PackageFile {
 public:
  // The file is made in the folder (an install's staging folder) with a
  // name and unlinked at once: it vanishes with its descriptor on every
  // path, a killed process included. Without a folder, or where the folder
  // takes no file, the system's temporary folder serves instead.
  [[nodiscard]] static std::expected<PackageFile, std::string> in(const std::optional<std::filesystem::path>& folder);

  PackageFile(PackageFile&&) noexcept;
  PackageFile& operator=(PackageFile&&) noexcept;
  ~PackageFile();

  // A failed write (a full disk, say) is an error text; the file is of no
  // use afterwards.
  [[nodiscard]] std::expected<void, std::string> append(std::span<const std::uint8_t> bytes);

  [[nodiscard]] std::uint64_t size() const { return size_; }
  // The prehash of everything appended; once, after the last append. An
  // error text when the file could not be read back.
  [[nodiscard]] std::expected<Prehash, std::string> finish_prehash();
  [[nodiscard]] UniqueFd take_file() &&;

 private:
  PackageFile(UniqueFd file, std::unique_ptr<FilePrehash> prehash);
  UniqueFd file_;
  std::uint64_t size_ = 0;
  // Reads file_, so it goes first.
  std::unique_ptr<FilePrehash> prehash_;
};

}  // namespace shell::updater
