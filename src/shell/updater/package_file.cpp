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

std::expected<PackageFile, std::string> PackageFile::beside(const std::filesystem::path& bundle) {
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium ließ sich nicht starten"));
  std::string name = beside_template(bundle, BesideKind::Download);
  UniqueFd file(::mkostemp(name.data(), O_CLOEXEC));
  // A name that cannot be unlinked stays behind; the next install removes it.
  if (!file || ::unlink(name.c_str()) != 0)
    return std::unexpected("Datei neben dem Programm ließ sich nicht anlegen: " + system_error_text(errno));
  return PackageFile(std::move(file));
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
