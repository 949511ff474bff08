/*
 * Gives the update code one AppUpdater interface. build_updater returns the test factory's updater
 * whenever that state is registered. Otherwise it builds the library updater from the
 * configuration's updater section, the package version and the extra CA file, and wraps it in
 * RealUpdater, which forwards every call unchanged.
 */
#include "update/updater_access.hpp"

namespace korvella::update {
namespace {

class RealUpdater final : public AppUpdater {
 public:
  explicit RealUpdater(shell::updater::Updater updater) : updater_(std::move(updater)) {}
  shell::Result<std::optional<AvailableUpdate>> check() override { return updater_.check(); }
  shell::Result<shell::updater::Package> download(const AvailableUpdate& update,
                                                  const shell::updater::ChunkCallback& on_chunk) override {
    return updater_.download(update, on_chunk);
  }
  shell::Result<void> install(const AvailableUpdate& update, const shell::updater::Package& package) override {
    return updater_.install(update, package);
  }

 private:
  shell::updater::Updater updater_;
};

}  // namespace

std::unique_ptr<AppUpdater> wrap_updater(shell::updater::Updater updater) {
  return std::make_unique<RealUpdater>(std::move(updater));
}

shell::Result<std::unique_ptr<AppUpdater>> build_updater(shell::App& app, std::chrono::seconds request_timeout) {
  // A registered UpdaterFactoryForTesting overrides the configuration entirely, including a
  // missing updater section.
  if (app.states().has<UpdaterFactoryForTesting>())
    return app.state<UpdaterFactoryForTesting>().make(app, request_timeout);
  const auto& context = app.context();
  const auto& plugins = context.config.plugins;
  auto section = plugins.find("updater");
  // Only the section's absence is checked here; its content goes to Updater::build as it stands.
  if (section == plugins.end()) return std::unexpected(std::string("Update-Einstellungen fehlen"));
  auto updater = shell::updater::Updater::build(*section, context.package.version, request_timeout,
                                                context.updater_extra_ca_file);
  if (!updater) return std::unexpected(updater.error());
  return wrap_updater(std::move(*updater));
}

}  // namespace korvella::update
