// TEMPORARY stand-in until the install flow lands in this file: behaves as
// if the user declined the offered update and shows the server.
#include "update/update_install.hpp"

#include "desktop/main_window.hpp"

namespace korvella::update {

void install_pending_update(shell::AppHandle app, std::string url, AvailableUpdate /*update*/) {
  (void)desktop::navigate_main_window(*app, url);
}

}  // namespace korvella::update
