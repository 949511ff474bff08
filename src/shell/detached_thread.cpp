#include "shell/detached_thread.hpp"

#include <string>
#include <system_error>
#include <thread>

#include "shell/fatal.hpp"

namespace shell {

void start_detached_thread(std::string_view what, std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    fatal(std::string(what) + ": thread could not be started: " + error.what());
  }
}

}  // namespace shell
