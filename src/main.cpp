#include <csignal>

#include "desktop/startup.hpp"

int main() {
  // A write to the server's input after it has gone must fail, not end us;
  // every child gets the default handling back.
  std::signal(SIGPIPE, SIG_IGN);
  korvella::desktop::run();
}
