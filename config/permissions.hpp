#pragma once
#include "shell/permission_table.hpp"

namespace korvella::config {

// The one grant: local pages of window "main" get the core default set.
[[nodiscard]] shell::PermissionTable build_permission_table();

}  // namespace korvella::config
