#pragma once
// What code above the shell's own may ask of the built-in server, without
// reaching into how the shell talks to it, and the hook through which the
// server's ready line reaches such code.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace korvella::desktop {

class ServerLink {
 public:
  virtual ~ServerLink() = default;
  // Sends a numbered command and waits up to timeout_seconds for its reply:
  // the server's reply text, or its failure text or a message of the shell.
  [[nodiscard]] virtual shell::Result<std::string> send_command(std::string_view name,
                                                                std::optional<std::string_view> argument,
                                                                std::uint64_t timeout_seconds) = 0;
  // Stops the server and returns once it has ended; at once when none runs.
  virtual void stop() = 0;
};

// The built-in server of this app.
[[nodiscard]] std::shared_ptr<ServerLink> built_in_server(shell::AppHandle app);

// Asked on the stdout reader's thread once the address of a ready line is
// recorded: true when it takes over showing the server; otherwise the reader
// navigates the main window there.
using ReadyHook = std::function<bool(shell::App& app, std::shared_ptr<ServerLink> server, const std::string& address)>;

}  // namespace korvella::desktop
