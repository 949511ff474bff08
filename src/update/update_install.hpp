#pragma once
// Installing an offered update: confirmation, backup through the server,
// download with progress, stop of the server, install, restart.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "desktop/server_link.hpp"
#include "shell/app.hpp"
#include "update/update_state.hpp"

namespace korvella::update {

inline constexpr std::chrono::seconds UPDATE_DOWNLOAD_TIMEOUT_SECONDS{3600};
inline constexpr std::uint64_t BACKUP_TIMEOUT_SECONDS = 1800;

// Runs on the caller's thread (never the main thread) until the flow ends;
// server backs up the data and is stopped before the install; return_address
// is where the window goes when the user declines.
void install_update_flow(shell::App& app, desktop::ServerLink& server, AvailableUpdate update,
                         std::optional<std::string> return_address);

// The server's ready hook: takes the hand-over slot, leaving it idle. When the
// first update check parked an update there, starts install_pending_update on
// a thread of its own and answers true: the server's pages wait until the
// user has decided.
bool offer_parked_update(shell::App& app, std::shared_ptr<desktop::ServerLink> server, const std::string& url);

// Offers the parked update, and shows the server at url when the user declines.
void install_pending_update(shell::AppHandle app, std::shared_ptr<desktop::ServerLink> server, std::string url,
                            AvailableUpdate update);

// The percentage of a download: none without an announced length above 0,
// else received × 100 / total (the product saturating at the largest 64-bit
// number), at most 100.
[[nodiscard]] std::optional<std::uint8_t> download_percentage(std::uint64_t received,
                                                             std::optional<std::uint64_t> total);

// The per-chunk progress of one download: writes the status "laden" only
// when the percentage changes. The flow has written percentage 0 before.
class DownloadProgress {
 public:
  DownloadProgress(shell::App& app, std::string version, std::string saved_note)
      : app_(app), version_(std::move(version)), saved_note_(std::move(saved_note)) {}

  void report_download_progress(std::size_t chunk, std::optional<std::uint64_t> total);

 private:
  shell::App& app_;
  std::string version_;
  std::string saved_note_;
  std::uint64_t received_ = 0;
  std::optional<std::uint8_t> last_percentage_ = 0;
};

}  // namespace korvella::update
