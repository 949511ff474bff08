#pragma once
// The application updater as the update management uses it: check,
// download, install. The real one is built from the configuration; tests put
// their own in place through the managed state UpdaterFactoryForTesting.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "shell/app.hpp"
#include "shell/updater/http_client.hpp"
#include "shell/updater/package.hpp"
#include "shell/updater/updater.hpp"
#include "update/update_state.hpp"

namespace korvella::update {

class AppUpdater {
 public:
  virtual ~AppUpdater() = default;
  // None: no newer release.
  [[nodiscard]] virtual shell::Result<std::optional<AvailableUpdate>> check() = 0;
  [[nodiscard]] virtual shell::Result<shell::updater::Package> download(
      const AvailableUpdate& update, const shell::updater::ChunkCallback& on_chunk) = 0;
  [[nodiscard]] virtual shell::Result<void> install(const AvailableUpdate& update,
                                                    const shell::updater::Package& package) = 0;
};

using AppUpdaterFactory =
    std::function<shell::Result<std::unique_ptr<AppUpdater>>(shell::App& app, std::chrono::seconds request_timeout)>;

// Registered only by tests; the program never registers it.
struct UpdaterFactoryForTesting {
  AppUpdaterFactory make;
};

// The platform's updater behind this interface.
[[nodiscard]] std::unique_ptr<AppUpdater> wrap_updater(shell::updater::Updater updater);

// From the configuration's "updater" section and the package version, with
// the time limit of each request; or the updater's error text.
[[nodiscard]] shell::Result<std::unique_ptr<AppUpdater>> build_updater(shell::App& app,
                                                                      std::chrono::seconds request_timeout);

}  // namespace korvella::update
