/*
 * Answers the start page's commands by name; each reply is JSON, null on success, or a rejection
 * carrying the error text as a JSON string. verbinden normalises, validates and stores a server
 * address before switching to it, and starten acts on the stored connection through
 * start_or_connect. verbindung reports the stored server, and update_stand reports the updater's
 * status, read under its lock.
 */
#include "desktop/page_commands.hpp"

#include "desktop/connection.hpp"
#include "desktop/main_window.hpp"
#include "desktop/server_address.hpp"
#include "desktop/server_start.hpp"
#include "desktop/server_stop.hpp"
#include "shell/command_args.hpp"
#include "update/update_state.hpp"

namespace korvella::desktop {
namespace {

using Json = nlohmann::ordered_json;

shell::CommandReply reject(std::string text) { return std::unexpected(Json(std::move(text))); }

// A failed result becomes a rejection carrying its text; success replies with JSON null.
shell::CommandReply null_or_rejection(const shell::Result<void>& result) {
  if (!result) return reject(result.error());
  return Json(nullptr);
}

// Stores the choice before acting on it, so a failed write changes nothing.
shell::Result<void> verbinden(shell::App& app, std::optional<std::string> server) {
  // After normalising, none (absent, blank or only slashes) selects the built-in server, and only
  // an address that remains is validated.
  server = normalise_server_address(std::move(server));
  if (server) {
    if (auto valid = validate_server_address(*server); !valid) return valid;
  }
  if (auto written = write_connection(app, Connection{server}); !written) return written;
  if (!server) return start_server(app);
  // Switching to a remote server stops the built-in one before navigating there.
  stop_server(app);
  return navigate_main_window(app, *server);
}

Json verbindung(shell::App& app) {
  auto connection = read_connection(app);
  Json reply = Json::object();
  reply["server"] = connection.server ? Json(*connection.server) : Json(nullptr);
  return reply;
}

Json update_stand(shell::App& app) {
  update::UpdateStatus status;  // the initial status stands in for a poisoned lock
  {
    auto lock = app.state<update::Updates>().status.lock();
    if (!lock.poisoned()) status = *lock;
  }
  Json reply = Json::object();
  reply["phase"] = status.phase;
  reply["version"] = status.version;
  // prozent is JSON null while the status carries no percentage.
  reply["prozent"] = status.prozent ? Json(*status.prozent) : Json(nullptr);
  reply["text"] = status.text;
  return reply;
}

}  // namespace

std::optional<shell::CommandReply> invoke_commands(shell::App& app, std::string_view name, const nlohmann::json& args) {
  if (name == "starten") return null_or_rejection(start_or_connect(app));
  if (name == "verbinden") {
    auto server = shell::optional_string_arg(args, name, "server");
    if (!server) return reject(server.error());
    return null_or_rejection(verbinden(app, std::move(*server)));
  }
  if (name == "verbindung") return verbindung(app);
  if (name == "update_stand") return update_stand(app);
  return std::nullopt;
}

shell::Result<void> start_or_connect(shell::App& app) {
  auto connection = read_connection(app);
  // An empty stored address counts as none and starts the built-in server instead.
  if (connection.server && !connection.server->empty()) return navigate_main_window(app, *connection.server);
  return start_server(app);
}

}  // namespace korvella::desktop
