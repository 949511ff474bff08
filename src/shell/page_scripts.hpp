#pragma once
#include <string>
#include <vector>

namespace shell {

// The shell's global page scripts in injection order: the command bridge,
// the dialog API, the updater API.
[[nodiscard]] std::vector<std::string> global_page_scripts();

}  // namespace shell
