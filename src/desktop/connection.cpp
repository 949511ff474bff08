/*
 * Locates, reads and writes the connection file in the app's config folder. Reading never fails:
 * each problem on the way, from a missing folder to a rejected text, turns into an empty
 * Connection. Writing builds the JSON text first with json_string, then resolves the path, then
 * truncates and rewrites the file whole.
 */
#include "desktop/connection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shell/process.hpp"
#include "shell/unique_fd.hpp"

namespace korvella::desktop {
namespace {

std::string json_string(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 0x0F];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// A FIFO or a device under that name must not hold the main thread, neither
// at the open nor at the read: only a small regular file is read.
std::optional<std::string> read_small_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  shell::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // A file over 65536 bytes is rejected before any read.
  if (info.st_size > static_cast<off_t>(CONNECTION_FILE_MAX_BYTES)) return std::nullopt;
  // One byte more than allowed shows a file that grew after the size check.
  std::string text(CONNECTION_FILE_MAX_BYTES + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
    // Zero bytes read means end of file; a read interrupted by a signal is retried.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
  }
  if (filled > CONNECTION_FILE_MAX_BYTES) return std::nullopt;
  text.resize(filled);
  return text;
}

shell::Result<void> write_whole_file(const std::filesystem::path& path, std::string_view text) {
  // Permission bits 0666 are narrowed by the process umask.
  shell::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(shell::system_error_text(errno));
  if (auto written = shell::write_all(fd.get(), text); !written) return written;
  // A failed close can be the first sign of a lost write (full disk on NFS).
  if (::close(fd.release()) != 0) return std::unexpected(shell::system_error_text(errno));
  return {};
}

}  // namespace

shell::Result<std::filesystem::path> connection_file_path(shell::App& app) {
  auto folder = app.standard_folder(shell::StandardFolder::AppConfig);
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected(error.message());
  return *folder / CONNECTION_FILE_NAME;
}

Connection read_connection(shell::App& app) {
  auto path = connection_file_path(app);
  // Any failure yields a Connection without server, which stands for the built-in server.
  if (!path) return {};
  auto text = read_small_regular_file(*path);
  if (!text) return {};
  return parse_connection_text(*text).value_or(Connection{});
}

std::string write_connection_json(const Connection& connection) {
  // Example: server a"b gives {\n  "server": "a\"b"\n}; no server gives the literal null.
  std::string value = connection.server ? json_string(*connection.server) : "null";
  return "{\n  \"server\": " + value + "\n}";
}

shell::Result<void> write_connection(shell::App& app, const Connection& connection) {
  auto text = write_connection_json(connection);
  auto path = connection_file_path(app);
  if (!path) return std::unexpected(path.error());
  return write_whole_file(*path, text);
}

}  // namespace korvella::desktop
