#pragma once
// The page side of the command bridge, independent of the web engine: a
// call arrives as a JSON text {"key", "cmd", "args"}; it is accepted only
// with the per-run key from a page of the local origin, then checked against
// the permission table and handed to the application's handler or to a
// platform command. Every call is answered exactly once.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/builder.hpp"
#include "shell/permissions.hpp"

namespace shell {

// Receives the one answer of a call.
using Answer = std::function<void(CommandReply)>;

// The application's command handler, bound to its app handle.
using OwnCommands = std::function<std::optional<CommandReply>(std::string_view name, const nlohmann::json& args)>;
// A platform command ("group|command"); answers through the given Answer,
// now or later. Unknown commands answer with command_not_found_text.
using PlatformCommands =
    std::function<void(std::string_view group, std::string_view command, const nlohmann::json& args, Answer answer)>;

struct PageCall {
  std::string key;
  std::string cmd;
  nlohmann::json args;  // always an object
};

// Reads a call; an error describes what is malformed.
[[nodiscard]] std::expected<PageCall, std::string> parse_page_call(std::string_view message);

// True when the address lies under the local scheme's origin.
[[nodiscard]] bool is_local_address(std::string_view address);

[[nodiscard]] std::string command_not_found_text(std::string_view cmd);
[[nodiscard]] std::string command_not_allowed_text(std::string_view cmd);

struct CallContext {
  const PermissionTable& table;
  std::string_view run_key;  // the key only local pages were given
  CallOrigin origin;         // from the web view's committed address
};

// Answers the call exactly once, also when a handler throws.
void answer_page_call(const CallContext& context, std::string_view message, const OwnCommands& own,
                      const PlatformCommands& platform, const Answer& answer);

// The JSON text the page script receives: {"ok": value} or {"err": value}.
[[nodiscard]] std::string reply_envelope(const CommandReply& reply);

}  // namespace shell
