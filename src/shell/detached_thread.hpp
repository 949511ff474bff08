#pragma once
#include <functional>
#include <string_view>

namespace shell {

// Runs body on a new detached thread. A thread that cannot be started is a
// fatal error (what names it in the message).
void start_detached_thread(std::string_view what, std::function<void()> body);

}  // namespace shell
