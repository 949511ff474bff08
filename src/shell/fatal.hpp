#pragma once
#include <string_view>

namespace shell {

// Programming faults end the program: the message goes to standard error,
// then the process aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace shell
