#pragma once
// The one way the program starts a thread of its own. Nobody joins it; a
// caller that needs what the thread made waits for it through a future.
#include <cstddef>
#include <functional>
#include <string_view>

namespace shell {

// Runs body on a new detached thread, with a stack of stack_bytes (zero: the
// system's default size). A thread that cannot be started is a fatal error;
// what names it in the message.
void start_detached_thread(std::string_view what, std::move_only_function<void()> body,
                           std::size_t stack_bytes = 0);

}  // namespace shell
