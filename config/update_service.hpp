#pragma once
// The update service and whom the updater trusts: the settings in which the
// product and the program of the update tests differ. Each program links one
// build of update_service.cpp with its own values (see CMakeLists.txt).
#include <string_view>

namespace korvella::config {

struct UpdateService {
  std::string_view endpoint_base;  // scheme and host: "https://" + UPDATE_SERVICE_HOST in the product
  std::string_view pubkey;         // Base64 of the minisign public key file of the update signing key
  std::string_view extra_ca_file;  // an authority trusted besides the system's; empty in the product
};

[[nodiscard]] const UpdateService& update_service();

}  // namespace korvella::config
