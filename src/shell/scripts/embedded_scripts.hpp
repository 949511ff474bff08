#pragma once
// The shell's page scripts, embedded from the .js files beside this header.
#include <string_view>

namespace shell::embedded {

extern const std::string_view BRIDGE_JS;
extern const std::string_view DIALOG_JS;
extern const std::string_view UPDATER_JS;

}  // namespace shell::embedded
