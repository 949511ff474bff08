#pragma once
#include "shell/assets.hpp"

namespace korvella::config {

// The start page's files as the build embedded them from launcher/.
[[nodiscard]] shell::AssetTable start_page_assets();

}  // namespace korvella::config
