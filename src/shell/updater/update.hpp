#pragma once
// An offered update as the application updater's check returns it.
#include <chrono>
#include <optional>
#include <string>

namespace shell::updater {

struct Update {
  std::string current_version;  // the running version, as text
  std::string version;          // the offered version
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;        // Base64 of a minisign signature file
  std::optional<std::chrono::seconds> download_timeout;
};

}  // namespace shell::updater
