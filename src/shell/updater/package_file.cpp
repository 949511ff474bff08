#include "shell/updater/package_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/process.hpp"

namespace shell::updater {

// The BLAKE2b of the file, computed on a thread of its own from what the
// download has written so far: hashing a package costs about as much as
// receiving it over TLS, and beside the transfer it no longer adds to it.
class FilePrehash {
 public:
  explicit FilePrehash(int fd) : fd_(fd), buffer_(BLOCK_BYTES) {
    crypto_generichash_init(&state_, nullptr, 0, std::tuple_size_v<Prehash>);
    thread_ = std::thread([this] { run(); });  // last: everything it reads is in place
  }

  FilePrehash(const FilePrehash&) = delete;
  FilePrehash& operator=(const FilePrehash&) = delete;

  ~FilePrehash() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      abandoned_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  // The file now holds `written` bytes. Wakes the thread once a block is
  // waiting, not for every chunk.
  void advance(std::uint64_t written) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      written_ = written;
      wake = written_ - announced_ >= BLOCK_BYTES;
      if (wake) announced_ = written_;
    }
    if (wake) wake_.notify_one();
  }

  std::expected<Prehash, std::string> finish() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (failure_) return std::unexpected(*failure_);
    return prehash_;
  }

 private:
  static constexpr std::uint64_t BLOCK_BYTES = 1 << 20;

  void run() {
    std::uint64_t hashed = 0;
    for (;;) {
      std::uint64_t written = 0;
      bool ended = false;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return abandoned_ || ended_ || written_ - hashed >= BLOCK_BYTES; });
        if (abandoned_) return;
        written = written_;
        ended = ended_;
      }
      if (auto read = hash_range(hashed, written); !read) {
        failure_ = read.error();
        return;
      }
      hashed = written;
      if (ended) {
        crypto_generichash_final(&state_, prehash_.data(), prehash_.size());
        return;
      }
    }
  }

  std::expected<void, std::string> hash_range(std::uint64_t from, std::uint64_t to) {
    while (from < to) {
      const auto want = static_cast<std::size_t>(std::min(to - from, BLOCK_BYTES));
      const ssize_t got = ::pread(fd_, buffer_.data(), want, static_cast<off_t>(from));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected("Paket ließ sich nicht lesen: " + system_error_text(errno));
      if (got == 0) return std::unexpected(std::string("Paket ließ sich nicht lesen: es ist kürzer als geladen"));
      crypto_generichash_update(&state_, buffer_.data(), static_cast<unsigned long long>(got));
      from += static_cast<std::uint64_t>(got);
    }
    return {};
  }

  const int fd_;
  std::vector<std::uint8_t> buffer_;
  crypto_generichash_state state_{};
  // Written by the thread, read after it has been joined.
  Prehash prehash_{};
  std::optional<std::string> failure_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t written_ = 0;
  std::uint64_t announced_ = 0;
  bool ended_ = false;
  bool abandoned_ = false;

  std::thread thread_;
};

PackageFile::PackageFile(UniqueFd file, std::unique_ptr<FilePrehash> prehash)
    : file_(std::move(file)), prehash_(std::move(prehash)) {}

PackageFile::PackageFile(PackageFile&&) noexcept = default;
PackageFile& PackageFile::operator=(PackageFile&&) noexcept = default;
PackageFile::~PackageFile() = default;

namespace {

// Made with a name and unlinked at once; a name that cannot be unlinked
// stays in the staging folder and goes with it.
UniqueFd unnamed_file(std::string pattern) {
  UniqueFd file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (file && ::unlink(pattern.c_str()) != 0) return UniqueFd();
  return file;
}

UniqueFd file_in(const std::optional<std::filesystem::path>& folder, int& folder_error) {
  folder_error = ENOENT;
  if (folder) {
    if (UniqueFd file = unnamed_file((*folder / "paket-XXXXXX").string())) return file;
    folder_error = errno;
  }
  // Where nothing can be written beside the bundle (a mounted disk image),
  // the install cannot succeed either; the package still arrives, so that
  // the install's own message, with its advice, tells the user what to do.
  std::error_code no_temp;
  const auto temp = std::filesystem::temp_directory_path(no_temp);
  if (!no_temp) return unnamed_file((temp / "korvella-download-XXXXXX").string());
  return UniqueFd();
}

}  // namespace

std::expected<PackageFile, std::string> PackageFile::in(const std::optional<std::filesystem::path>& folder) {
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium ließ sich nicht starten"));
  int folder_error = 0;
  UniqueFd file = file_in(folder, folder_error);
  if (!file) return std::unexpected("Datei neben dem Programm ließ sich nicht anlegen: " + system_error_text(folder_error));
  try {
    auto prehash = std::make_unique<FilePrehash>(file.get());
    return PackageFile(std::move(file), std::move(prehash));
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("Paket ließ sich nicht prüfen: ") + error.what());
  }
}

std::expected<void, std::string> PackageFile::append(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = write_all(file_.get(), text); !written)
    return std::unexpected("Paket ließ sich nicht speichern: " + written.error());
  size_ += bytes.size();
  if (prehash_) prehash_->advance(size_);
  return {};
}

std::expected<Prehash, std::string> PackageFile::finish_prehash() {
  if (!prehash_) return std::unexpected(std::string("Paket ließ sich nicht prüfen: die Prüfsumme ist schon abgeschlossen"));
  auto prehash = prehash_->finish();
  prehash_.reset();
  return prehash;
}

UniqueFd PackageFile::take_file() && {
  prehash_.reset();  // its thread reads the file
  return std::move(file_);
}

}  // namespace shell::updater
