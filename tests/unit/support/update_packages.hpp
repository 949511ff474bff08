/*
 * Builds update packages and a live update service for the updater tests. run_command starts tools
 * found in PATH with stdin and stdout on /dev/null, and the minisign helpers use it to make keys
 * and signatures that come back as Base64 of whole files. make_tar_gz assembles a gzip-compressed
 * pax tar archive in memory from ArchiveEntry descriptions, and bundle_entries supplies a small
 * bundle. test_ca_folder runs the CA script at most once per successful run and keeps its folder
 * until the program ends. UpdateService runs the Node fixture with that folder as TLS source and
 * lives exactly as long as its child process.
 */
#pragma once
// Update packages for the updater's tests: signed by the real minisign tool,
// packed as hand-made tar archives and served by the local HTTPS update
// service of tests/fixtures with a test certificate authority.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.hpp"

// Declared for posix_spawn and posix_spawnp, which hand each child this process's environment,
// including any PATH a test has set.
extern char** environ;

namespace korvella::testing {

namespace fs = std::filesystem;

// Gives padded Base64 in the standard alphabet for arbitrary bytes.
inline std::string base64(std::string_view bytes) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  // The encoded length counts a terminating NUL, so the buffer is one byte longer than the text; 3
  // input bytes give 4 characters plus NUL, 5 in all.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Runs a program (looked up in PATH) with its output discarded; its exit code.
inline int run_command(const std::vector<std::string>& argv) {
  // args points into the strings of argv, which must outlive the spawn; the const_cast only serves
  // the char* const[] parameter.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdin and stdout are redirected; stderr stays shared with the test process, so tool
  // errors still show.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0]; a nonzero rc means no child was started, reported as
  // -1 like a failed run.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A waitpid interrupted by a signal is retried; any other error gives -1.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child ended by a signal also gives -1, so callers cannot tell it apart from a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --- minisign --------------------------------------------------------------
struct MinisignKey {
  fs::path pub;
  fs::path sec;
  // The configuration's form: Base64 of the whole public key file.
  [[nodiscard]] std::string config_pubkey() const { return base64(read_file(pub)); }
};

inline MinisignKey make_minisign_key(const fs::path& dir, const std::string& name) {
  // The key files are named after name inside dir, e.g. dir/release.pub and dir/release.key for
  // the name release.
  MinisignKey key{dir / (name + ".pub"), dir / (name + ".key")};
  // -W makes a secret key without a password, so signing needs no prompt, and -f lets it overwrite
  // files already at those paths.
  if (run_command({"minisign", "-G", "-W", "-f", "-p", key.pub.string(), "-s", key.sec.string()}) != 0)
    throw std::runtime_error("minisign -G failed");
  return key;
}

// Signs file; the result is the Base64 of the signature file, as a manifest carries it.
inline std::string sign_file(const MinisignKey& key, const fs::path& file, const std::string& trusted_comment,
                             bool legacy = false) {
  // The signature goes next to the file, so signing the same file again overwrites the earlier
  // signature.
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv{"minisign", "-S", "-s", key.sec.string(), "-m", file.string(), "-x", sig.string(),
                                "-t", trusted_comment};
  // -l asks minisign for its legacy signature form instead of the default one.
  if (legacy) argv.push_back("-l");
  if (run_command(argv) != 0) throw std::runtime_error("minisign -S failed");
  return base64(read_file(sig));
}

// --- archives ----------------------------------------------------------------
struct ArchiveEntry {
  // CharDevice and Fifo entries carry neither content nor target.
  enum class Kind { File, Dir, Symlink, Hardlink, CharDevice, Fifo };
  std::string name;
  Kind kind = Kind::File;
  std::string content;  // files
  std::string target;   // links
  int mode = 0644;

  static ArchiveEntry file(std::string name, std::string content, int mode = 0644) {
    return {std::move(name), Kind::File, std::move(content), "", mode};
  }
  static ArchiveEntry dir(std::string name) { return {std::move(name), Kind::Dir, "", "", 0755}; }
  // Passing Kind::Hardlink here gives a hard link; both link kinds are written with mode 0777.
  static ArchiveEntry link(std::string name, std::string target, Kind kind = Kind::Symlink) {
    return {std::move(name), kind, "", std::move(target), 0777};
  }
  // Meant for CharDevice and Fifo; no content or target is set.
  static ArchiveEntry special(std::string name, Kind kind) { return {std::move(name), kind, "", "", 0644}; }
};

inline std::vector<std::uint8_t> make_tar_gz(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::uint8_t> out;
  // archive_write_free also closes the archive, so it is released on every exit, including a throw
  // from the loop.
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  // One byte as the last block size stops the output from being padded to a full tar block, so the
  // stream ends where the data ends.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  // The write callback appends each chunk to the vector passed as user data and reports every byte
  // as written.
  auto append = [](archive*, void* user, const void* data, std::size_t size) -> la_ssize_t {
    auto* bytes = static_cast<const std::uint8_t*>(data);
    static_cast<std::vector<std::uint8_t>*>(user)->insert(static_cast<std::vector<std::uint8_t>*>(user)->end(), bytes,
                                                          bytes + size);
    return static_cast<la_ssize_t>(size);
  };
  // out is passed as the user pointer that append receives.
  archive_write_open2(a.get(), &out, nullptr, append, nullptr, nullptr);
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    using K = ArchiveEntry::Kind;
    switch (e.kind) {
      case K::File:
        // Only regular files get a size, and the header must announce content.size() bytes before
        // the data follows.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case K::Dir: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case K::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.target.c_str());
        break;
      // A hard link is a regular-file entry whose hardlink field names target; it carries no data
      // of its own.
      case K::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.target.c_str());
        break;
      case K::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        // The device number is always major 1, minor 3.
        archive_entry_set_rdevmajor(entry.get(), 1);
        archive_entry_set_rdevminor(entry.get(), 3);
        break;
      case K::Fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
    }
    // A rejected header throws with libarchive's message, and the partial out is discarded.
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
    // An empty file needs no data call after its header.
    if (e.kind == ArchiveEntry::Kind::File && !e.content.empty())
      archive_write_data(a.get(), e.content.data(), e.content.size());
  }
  // Closing flushes the gzip stream and the tar trailer into out, so out is complete only after
  // this call.
  archive_write_close(a.get());
  return out;
}

// Where bundle_entries puts its marker.
inline constexpr std::string_view BUNDLE_MARKER = "resources/marker.txt";

// A minimal bundle: the executable, a marker and a nested resource.
inline std::vector<ArchiveEntry> bundle_entries(const std::string& marker) {
  using E = ArchiveEntry;
  // Paths start with ./ and the symlink target is relative to resources/, so it points at the
  // main.mjs entry of the same bundle; the script prints marker, which is also the content at
  // BUNDLE_MARKER.
  return {
      E::dir("./"),
      E::file("./korvella", "#!/bin/sh\necho " + marker + "\n", 0755),
      E::dir("./resources/"),
      E::file("./resources/marker.txt", marker),
      E::file("./resources/server/main.mjs", "// " + marker),
      E::link("./resources/current", "server/main.mjs"),
  };
}

// --- the test certificate authority and the update service ---------------
// Made once per test program with tests/fixtures/make_test_ca.sh:
// ca.crt, server.crt, server.key.
inline const fs::path& test_ca_folder() {
  static std::once_flag once;
  static std::unique_ptr<TempDir> dir;
  // If the script fails, call_once rethrows and leaves the flag unset, so a later call retries
  // with a new TempDir.
  std::call_once(once, [] {
    dir = std::make_unique<TempDir>();
    fs::path script = fs::path(KORVELLA_SOURCE_DIR) / "tests/fixtures/make_test_ca.sh";
    if (run_command({"bash", script.string(), dir->path().string()}) != 0)
      throw std::runtime_error("make_test_ca.sh failed");
  });
  // The TempDir is a function-local static, so the returned reference stays valid until the
  // program ends.
  return dir->path();
}

// Not copyable, since the destructor ends the child process and closes its stdin pipe.
class UpdateService {
 public:
  // Serves root (manifest.json, files/) with the certificate of tls_folder.
  UpdateService(const fs::path& root, const fs::path& tls_folder) {
    int out[2], in[2];
    // Close-on-exec on every end leaves the child only the two ends that dup2 places on its stdin
    // and stdout.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::string script = (fs::path(KORVELLA_SOURCE_DIR) / "tests/fixtures/update_service.mjs").string();
    std::vector<std::string> argv{KORVELLA_NODE, script, "--tls", tls_folder.string(), "--root", root.string(),
                                  "--exit-with-stdin"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // posix_spawn does no PATH search, so KORVELLA_NODE must be a path to the executable.
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    // The write end of the child's stdin stays open for the child's lifetime; closing it is the
    // destructor's first step.
    stdin_ = in[1];
    if (rc != 0) throw std::runtime_error("node failed to start");
    // Reading one byte at a time consumes nothing past the first newline; end of input stops the
    // loop with whatever was read.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // The first line must be "listening <port>"; "listening 43123" gives port_ 43123, since the
    // prefix is 10 characters long.
    if (!line.starts_with("listening ")) throw std::runtime_error("update service did not start: " + line);
    port_ = std::stoi(line.substr(10));
  }
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;
  // Closes the child's stdin, then sends SIGTERM and waits, so neither the process nor a zombie
  // outlives the object.
  ~UpdateService() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace korvella::testing
