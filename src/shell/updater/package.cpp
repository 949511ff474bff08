/*
 * Writes the given bytes into a close-on-exec memory file and wraps it as a package without an
 * install site; the write leaves the file offset at its end.
 */
#include "shell/updater/package.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "shell/process.hpp"

namespace shell::updater {

Package Package::unverified_for_testing(const std::vector<std::uint8_t>& bytes) {
  UniqueFd file(::memfd_create("package", MFD_CLOEXEC));
  if (!file) throw std::system_error(errno, std::system_category(), "memfd_create");
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A failed write is thrown as a runtime_error carrying the write's error text.
  if (auto written = write_all(file.get(), text); !written) throw std::runtime_error(written.error());
  return Package(std::move(file), bytes.size());
}

}  // namespace shell::updater
