/*
 * Unpacks a gzip tar into a target folder and checks it afterwards. extract_package opens the
 * folder and runs extract_here on a thread whose working folder is the target. For each header,
 * extract_here calls the hook, then normalises and checks the name and kind, writes the entry with
 * libarchive's disk writer under a running size budget, and records the name and kind.
 * holds_every_entry later compares that record with what fstatat finds in the folder.
 */
#include "shell/updater/package_extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "shell/exception_text.hpp"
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

// Block size handed to archive_read_open_fd for reads from the package descriptor.
constexpr std::size_t READ_BLOCK_BYTES = 64 * 1024;
// Restores modification times and has libarchive itself refuse paths through symlinks, paths with
// ".." and absolute paths, on top of the name checks below.
constexpr int EXTRACT_FLAGS = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                              ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

// Splits on '/' and tests each component for exactly "..": "a/../b" and ".." are true, while
// "a/..b" and "a..b" are false. Empty components from "//" are never "..".
bool has_dotdot(std::string_view path) {
  while (!path.empty()) {
    auto end = path.find('/');
    if (path.substr(0, end) == "..") return true;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return false;
}

// libarchive may have no message; a fixed text stands in then.
std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unbekannter Fehler";
}

// Called only after check_entry_kind has accepted the entry, so the fallback case only sees
// regular files.
mode_t kind_of(archive_entry* entry) {
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: return S_IFDIR;
    case AE_IFLNK: return S_IFLNK;
    default: return S_IFREG;
  }
}

// Hard links are refused whatever their file type. Symlinks are accepted only with a target that
// is present and passes link_target_stays_inside.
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

// The unpacked size so far: each entry up to its furthest byte, holes of
// sparse entries included, checked before a block is written.
class UnpackBudget {
 public:
  explicit UnpackBudget(std::uint64_t max) : max_(max) {}

  // Only bytes past the entry's furthest end so far count. A block that rewrites earlier bytes
  // costs nothing. The test end > max_ - finished_ cannot wrap, because finished_ never exceeds
  // max_. Example: max 100, finished 60, a block at offset 30 of size 20 gives end 50 > 40 and is
  // refused.
  [[nodiscard]] bool admit(la_int64_t offset, std::size_t size) {
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
    if (end > entry_end_) {
      if (end > max_ - finished_) return false;
      entry_end_ = end;
    }
    return true;
  }
  // Adds the entry's furthest end to the total and starts the next entry at zero.
  void next_entry() {
    finished_ += entry_end_;
    entry_end_ = 0;
  }

 private:
  std::uint64_t max_;
  std::uint64_t finished_ = 0;
  std::uint64_t entry_end_ = 0;
};

// Copies blocks at their own offsets until EOF, so sparse holes stay holes on disk but still count
// in the budget.
std::expected<void, std::string> copy_data(archive* in, archive* out, UnpackBudget& budget) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int rc = archive_read_data_block(in, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) return {};
    if (rc != ARCHIVE_OK) return Error("Paket ist beschädigt: " + archive_text(in));
    // A negative offset is refused before the cast to unsigned in admit could turn it into a huge
    // value.
    if (offset < 0 || !budget.admit(offset, size)) return Error("Paket ist entpackt zu groß");
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
      return Error("Datei ließ sich nicht schreiben: " + archive_text(out));
  }
}

// Extracts into the working folder with the archive's own relative names, so
// libarchive's checks against absolute paths and ".." apply to them as they are.
std::expected<UnpackedEntries, std::string> extract_here(int package_fd, std::uint64_t max_unpacked_bytes,
                                                         const EntryHook& before_entry) {
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return Error("libarchive ließ sich nicht starten");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_write_disk_set_options(out.get(), EXTRACT_FLAGS);
  // The descriptor is shared with whoever wrote it and is left at its end, so reading restarts
  // from byte 0.
  if (::lseek(package_fd, 0, SEEK_SET) != 0)
    return Error("Paket ließ sich nicht lesen: " + std::string(std::strerror(errno)));
  if (archive_read_open_fd(in.get(), package_fd, READ_BLOCK_BYTES) != ARCHIVE_OK)
    return Error("Paket ist kein gzip-Tar-Archiv: " + archive_text(in.get()));

  UnpackBudget budget(max_unpacked_bytes);
  UnpackedEntries unpacked;
  archive_entry* entry = nullptr;
  for (;;) {
    // Runs before each header read, including one last time before EOF is seen.
    if (before_entry)
      if (auto refused = before_entry()) return Error(*refused);
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return Error("Paket ist beschädigt: " + archive_text(in.get()));
    const char* raw = archive_entry_pathname(entry);
    auto name = checked_entry_name(raw ? raw : "");
    if (!name) return Error(name.error());
    // Nothing is written or recorded for the root.
    if (name->empty()) continue;  // the root folder: the target folder itself
    if (auto ok = check_entry_kind(entry, *name); !ok) return Error(ok.error());
    // The disk writer gets the normalised name, without leading "./" or trailing '/'.
    archive_entry_set_pathname(entry, name->c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return Error("Eintrag " + *name + " ließ sich nicht anlegen: " + archive_text(out.get()));
    // Entries without data skip the copy, but next_entry still runs for each entry.
    if (archive_entry_size(entry) > 0)
      if (auto ok = copy_data(in.get(), out.get(), budget); !ok) return Error(ok.error());
    budget.next_entry();
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return Error("Eintrag " + *name + " ließ sich nicht abschließen: " + archive_text(out.get()));
    // A repeated name keeps the kind of its last occurrence.
    unpacked.insert_or_assign(std::move(*name), kind_of(entry));
  }
  // A failure while closing the disk writer fails the whole extraction, even after every entry
  // succeeded.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return Error("Paket ließ sich nicht abschließen: " + archive_text(out.get()));
  return unpacked;
}

}  // namespace

// The absolute-path check runs before any stripping, and the raw name is kept for messages.
// Example: "./a/b/" gives "a/b", while "." and "./" give the empty root name.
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

std::expected<UnpackedEntries, std::string> extract_package(int package_fd, const std::filesystem::path& into,
                                                            std::uint64_t max_unpacked_bytes,
                                                            const EntryHook& before_entry) {
  // Opened on the caller's thread; the worker only changes into it, and the descriptor closes when
  // this function returns.
  UniqueFd folder(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return Error("Zielordner ließ sich nicht öffnen: " + std::string(std::strerror(errno)));
  std::expected<UnpackedEntries, std::string> result;
  // A thread of its own with a private working folder (unshare(CLONE_FS)),
  // so the extraction can work in the target folder without moving the
  // working folder of the rest of the program.
  std::thread worker([&] {
    try {
      if (::unshare(CLONE_FS) != 0 || ::fchdir(folder.get()) != 0) {
        result = Error("Zielordner ließ sich nicht betreten: " + std::string(std::strerror(errno)));
        return;
      }
      result = extract_here(package_fd, max_unpacked_bytes, before_entry);
    } catch (...) {
      result = Error(current_exception_text());
    }
  });
  worker.join();
  return result;
}

std::expected<void, std::string> holds_every_entry(const std::filesystem::path& folder,
                                                   const UnpackedEntries& entries) {
  // fstatat runs relative to this descriptor with AT_SYMLINK_NOFOLLOW, so a link is checked as a
  // link and only its S_IFMT bits are compared with the recorded kind.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Error("Zielordner ließ sich nicht öffnen: " + std::string(std::strerror(errno)));
  for (const auto& [name, kind] : entries) {
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || (st.st_mode & S_IFMT) != kind)
      return Error("Paket wurde nicht vollständig entpackt: " + name + " fehlt");
  }
  return {};
}

}  // namespace shell::updater
