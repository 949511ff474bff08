/*
 * Returns one constant record, built at compile time from three build macros, to every caller.
 */
#include "config/update_service.hpp"

namespace korvella::config {

const UpdateService& update_service() {
  static constexpr UpdateService service{KORVELLA_UPDATE_ENDPOINT_BASE, KORVELLA_UPDATE_PUBKEY,
                                         KORVELLA_UPDATE_CA_FILE};
  return service;
}

}  // namespace korvella::config
