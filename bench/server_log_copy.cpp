// Copies standard input into a log file through the program's own reader of
// its server's error output, as the program fills server.log: the program's
// half of the server.log benchmark.
//
//   bench_server_log <log file>   (reads standard input to its end)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "desktop/server_io.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <log file>\n", argv[0]);
    return 2;
  }
  // Opened as the program opens server.log.
  korvella::desktop::LogHandle log(::open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!log) {
    std::perror(argv[1]);
    return 1;
  }
  korvella::desktop::read_server_stderr(
      {std::make_shared<korvella::desktop::RecentLines>(), shell::UniqueFd(STDIN_FILENO), std::move(log)});
  return 0;
}
