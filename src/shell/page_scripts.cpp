/*
 * Copies the three embedded page scripts into strings, in the order bridge, dialog, updater.
 */
#include "shell/page_scripts.hpp"

#include "shell/scripts/embedded_scripts.hpp"

namespace shell {

std::vector<std::string> global_page_scripts() {
  return {std::string(embedded::BRIDGE_JS), std::string(embedded::DIALOG_JS), std::string(embedded::UPDATER_JS)};
}

}  // namespace shell
