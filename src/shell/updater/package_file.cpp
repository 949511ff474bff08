#include "shell/updater/package_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "shell/process.hpp"
#include "shell/updater/beside_bundle.hpp"

namespace shell::updater {

PackageFile::PackageFile(UniqueFd file) : file_(std::move(file)) {
  crypto_generichash_init(&prehash_, nullptr, 0, std::tuple_size_v<Prehash>);
}

namespace {

// Made with a name and unlinked at once; a name that cannot be unlinked stays
// behind (beside the bundle, the next install removes it).
UniqueFd unnamed_file(std::string pattern) {
  UniqueFd file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (file && ::unlink(pattern.c_str()) != 0) return UniqueFd();
  return file;
}

}  // namespace

std::expected<PackageFile, std::string> PackageFile::beside(const std::filesystem::path& bundle) {
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium ließ sich nicht starten"));
  if (UniqueFd file = unnamed_file(beside_template(bundle, BesideKind::Download))) return PackageFile(std::move(file));
  const int beside_error = errno;
  // Where nothing can be written beside the bundle (a mounted disk image),
  // the install cannot succeed either; the package still arrives, so that
  // the install's own message, with its advice, tells the user what to do.
  std::error_code no_temp;
  const auto temp = std::filesystem::temp_directory_path(no_temp);
  if (!no_temp)
    if (UniqueFd file = unnamed_file((temp / "korvella-download-XXXXXX").string())) return PackageFile(std::move(file));
  return std::unexpected("Datei neben dem Programm ließ sich nicht anlegen: " + system_error_text(beside_error));
}

std::expected<void, std::string> PackageFile::append(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = write_all(file_.get(), text); !written)
    return std::unexpected("Paket ließ sich nicht speichern: " + written.error());
  crypto_generichash_update(&prehash_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return {};
}

Prehash PackageFile::finish_prehash() {
  Prehash prehash{};
  crypto_generichash_final(&prehash_, prehash.data(), prehash.size());
  return prehash;
}

}  // namespace shell::updater
