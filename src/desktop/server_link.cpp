/*
 * Wraps the app's handle in a ServerLink object, so code above the shell reaches the built-in
 * server through two calls that forward to the shell's own send and stop functions.
 */
#include "desktop/server_link.hpp"

#include "desktop/server_io.hpp"
#include "desktop/server_stop.hpp"

namespace korvella::desktop {
namespace {

class BuiltInServer final : public ServerLink {
 public:
  explicit BuiltInServer(shell::AppHandle app) : app_(std::move(app)) {}

  shell::Result<std::string> send_command(std::string_view name, std::optional<std::string_view> argument,
                                          std::uint64_t timeout_seconds) override {
    return send_server_command(*app_, name, argument, timeout_seconds);
  }

  void stop() override { stop_server(*app_); }

 private:
  shell::AppHandle app_;
};

}  // namespace

// Each call makes a new wrapper around the same app handle, and the wrapper lives as long as any
// holder keeps its shared pointer.
std::shared_ptr<ServerLink> built_in_server(shell::AppHandle app) {
  return std::make_shared<BuiltInServer>(std::move(app));
}

}  // namespace korvella::desktop
