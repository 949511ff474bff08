#pragma once
// A stand-in for the system open command: a script of that name in a folder
// put first in PATH, which appends "<argument count>|<arguments>" to a
// record file.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/system_open.hpp"
#include "support/scoped_env.hpp"
#include "support/wait_until.hpp"

namespace korvella::testing {

class StubOpen {
 public:
  explicit StubOpen(const std::filesystem::path& root, bool present = true)
      : folder_(root / "stub-bin"), record_(root / "opened.txt") {
    std::filesystem::create_directories(folder_);
    if (present) {
      auto script = folder_ / std::string(desktop::SYSTEM_OPEN_COMMAND);
      std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$*\" >> '" << record_.string() << "'\n";
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    const char* path = getenv("PATH");
    // Without the stub the command must not be found anywhere else either.
    path_.set(present ? folder_.string() + ":" + (path ? path : "") : folder_.string());
  }

  [[nodiscard]] std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Waits until at least n arguments have been recorded.
  [[nodiscard]] std::vector<std::string> wait_for(std::size_t n) const {
    (void)wait_until([&] { return opened().size() >= n; }, std::chrono::seconds(10));
    return opened();
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path record_;
  ScopedEnv path_{"PATH"};
};

}  // namespace korvella::testing
