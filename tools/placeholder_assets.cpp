/*
 * Defines start_page_assets() to return a value-initialised shell::AssetTable built from empty
 * braces.
 */
#include "config/start_page_assets.hpp"

namespace korvella::config {
shell::AssetTable start_page_assets() { return {}; }
}  // namespace korvella::config
