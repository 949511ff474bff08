#include "desktop/connection.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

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

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  shell::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

shell::Result<void> write_whole_file(const std::filesystem::path& path, std::string_view text) {
  shell::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(std::string(std::strerror(errno)));
  while (!text.empty()) {
    ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // A failed close can be the first sign of a lost write (full disk on NFS).
  if (::close(fd.release()) != 0) return std::unexpected(std::string(std::strerror(errno)));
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
  if (!path) return {};
  auto text = read_whole_file(*path);
  if (!text) return {};
  return parse_connection_text(*text).value_or(Connection{});
}

std::string write_connection_json(const Connection& connection) {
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
