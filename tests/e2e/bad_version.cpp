// The program's start with a version text that is no semantic version: the
// build of the application fails and the program must say so and abort.
#include <csignal>

#include "desktop/startup.hpp"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  korvella::desktop::run_with_version_for_testing("kein.semver");
}
