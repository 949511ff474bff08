#include "shell/updater/package_extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "shell/unique_fd.hpp"

namespace shell::updater {
namespace {

using Error = std::unexpected<std::string>;

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

constexpr int EXTRACT_FLAGS = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                              ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

bool has_dotdot(std::string_view path) {
  while (!path.empty()) {
    auto end = path.find('/');
    if (path.substr(0, end) == "..") return true;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return false;
}

std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unbekannter Fehler";
}

std::expected<void, std::string> check_entry_kind(archive_entry* entry, const std::string& name) {
  if (archive_entry_hardlink(entry) != nullptr) return Error("Paket enthält einen harten Verweis: " + name);
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return {};
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !link_target_stays_inside(target))
        return Error("Paket enthält einen Verweis aus seinem Ordner hinaus: " + name);
      return {};
    }
    default:
      return Error("Paket enthält eine Gerätedatei oder einen anderen Sondereintrag: " + name);
  }
}

std::expected<void, std::string> copy_data(archive* in, archive* out) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int rc = archive_read_data_block(in, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) return {};
    if (rc != ARCHIVE_OK) return Error("Paket ist beschädigt: " + archive_text(in));
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
      return Error("Datei ließ sich nicht schreiben: " + archive_text(out));
  }
}

// Extracts into the working folder with the archive's own relative names, so
// libarchive's checks against absolute paths and ".." apply to them as they are.
std::expected<void, std::string> extract_here(std::span<const std::uint8_t> package) {
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return Error("libarchive ließ sich nicht starten");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_write_disk_set_options(out.get(), EXTRACT_FLAGS);
  if (archive_read_open_memory(in.get(), package.data(), package.size()) != ARCHIVE_OK)
    return Error("Paket ist kein gzip-Tar-Archiv: " + archive_text(in.get()));

  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return Error("Paket ist beschädigt: " + archive_text(in.get()));
    const char* raw = archive_entry_pathname(entry);
    auto name = checked_entry_name(raw ? raw : "");
    if (!name) return Error(name.error());
    if (name->empty()) continue;  // the root folder: the target folder itself
    if (auto ok = check_entry_kind(entry, *name); !ok) return ok;
    archive_entry_set_pathname(entry, name->c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return Error("Eintrag " + *name + " ließ sich nicht anlegen: " + archive_text(out.get()));
    if (archive_entry_size(entry) > 0)
      if (auto ok = copy_data(in.get(), out.get()); !ok) return ok;
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return Error("Eintrag " + *name + " ließ sich nicht abschließen: " + archive_text(out.get()));
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) return Error("Paket ließ sich nicht abschließen: " + archive_text(out.get()));
  return {};
}

}  // namespace

std::expected<std::string, std::string> checked_entry_name(std::string_view name) {
  std::string original(name);
  if (name.starts_with('/')) return Error("Paket enthält einen absoluten Pfad: " + original);
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);
  if (name == ".") name = {};
  if (has_dotdot(name)) return Error("Paket enthält einen Pfad mit \"..\": " + original);
  return std::string(name);
}

bool link_target_stays_inside(std::string_view target) {
  return !target.empty() && !target.starts_with('/') && !has_dotdot(target);
}

std::expected<void, std::string> extract_package(std::span<const std::uint8_t> package,
                                                 const std::filesystem::path& into) {
  UniqueFd folder(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return Error("Zielordner ließ sich nicht öffnen: " + std::string(std::strerror(errno)));
  std::expected<void, std::string> result;
  std::exception_ptr failure;
  // A thread of its own with a private working folder (unshare(CLONE_FS)),
  // so the extraction can work in the target folder without moving the
  // working folder of the rest of the program.
  std::thread worker([&] {
    try {
      if (::unshare(CLONE_FS) != 0 || ::fchdir(folder.get()) != 0) {
        result = Error("Zielordner ließ sich nicht betreten: " + std::string(std::strerror(errno)));
        return;
      }
      result = extract_here(package);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace shell::updater
