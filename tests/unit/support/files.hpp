/*
 * Provides test helpers for the file system. TempDir creates a unique folder under the system temp
 * directory and removes it with everything inside when destroyed. The read and write helpers move
 * whole files in binary mode, and names_in lists a folder in sorted order.
 */
#pragma once
// Temporary folders and whole-file reads and writes for tests.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvella::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvella-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place through the string's writable buffer, so pattern then
    // holds the created folder's name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  // If the file cannot be opened, streaming its empty buffer sets failbit and nothing is written,
  // so the result is empty.
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
  std::string text = read_file(file);
  return {text.begin(), text.end()};
}

inline void write_file(const std::filesystem::path& file, std::string_view text) {
  // Missing parent folders are created first; an existing file is truncated.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

inline void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  write_file(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no defined order, so the names are sorted to make comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace korvella::testing
