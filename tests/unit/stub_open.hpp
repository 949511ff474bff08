#pragma once
// A stand-in for the system open command: a script of that name in a folder
// put first in PATH, which appends "<argument count>|<arguments>" to a
// record file.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/system_open.hpp"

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
    saved_path_ = path ? path : "";
    // Without the stub the command must not be found anywhere else either.
    std::string new_path = present ? folder_.string() + ":" + saved_path_ : folder_.string();
    setenv("PATH", new_path.c_str(), 1);
  }
  StubOpen(const StubOpen&) = delete;
  StubOpen& operator=(const StubOpen&) = delete;
  ~StubOpen() { setenv("PATH", saved_path_.c_str(), 1); }

  [[nodiscard]] std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Waits until at least n arguments have been recorded.
  [[nodiscard]] std::vector<std::string> wait_for(std::size_t n) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto lines = opened();
    while (lines.size() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = opened();
    }
    return lines;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path record_;
  std::string saved_path_;
};

}  // namespace korvella::testing
