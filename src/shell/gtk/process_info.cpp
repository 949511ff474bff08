/*
 * Reads the process's own argument vector and executable path from /proc/self.
 */
#include "shell/gtk/process_info.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace shell::gtk {

ProcessInfo read_process_info() {
  ProcessInfo info;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string raw{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
  std::size_t start = 0;
  // Arguments are NUL-separated with a trailing NUL: "app\0-v\0" yields {"app", "-v"}, and the
  // final NUL ends the loop instead of adding an empty entry.
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    info.args.emplace_back(raw.substr(start, end - start));
    start = end + 1;
  }
  std::error_code error;
  info.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // If cmdline is empty or unreadable, the executable path becomes argv[0]; a failed read_symlink
  // leaves that path empty.
  if (info.args.empty()) info.args.emplace_back(info.executable.string());
  return info;
}

}  // namespace shell::gtk
