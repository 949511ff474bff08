#include "config/permissions.hpp"

namespace korvella::config {

shell::PermissionTable build_permission_table() { return {}; }

}  // namespace korvella::config
