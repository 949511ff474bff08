#include "shell/page_scripts.hpp"

namespace shell {

std::vector<std::string> global_page_scripts() { return {}; }

}  // namespace shell
