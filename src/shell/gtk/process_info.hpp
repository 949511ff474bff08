#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace shell::gtk {

// What the process was started with. Read once at start: after an update has
// replaced the executable, /proc/self/exe no longer names the installed one.
struct ProcessInfo {
  std::vector<std::string> args;       // argv, the program name first
  std::filesystem::path executable;    // absolute path of the running executable
};

[[nodiscard]] ProcessInfo read_process_info();

}  // namespace shell::gtk
