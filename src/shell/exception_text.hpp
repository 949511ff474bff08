#pragma once
#include <string>

namespace shell {

// The German text for the exception being handled; only inside a catch
// block. Work that must end in an error value instead of ending the program
// (an update's download or extraction) turns what it catches into this.
[[nodiscard]] std::string current_exception_text();

}  // namespace shell
