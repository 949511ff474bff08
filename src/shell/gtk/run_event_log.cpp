/*
 * Appends one JSON line per run event to a file named by an environment variable, and does nothing
 * when that variable is unset or empty.
 */
#include "shell/gtk/run_event_log.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace shell::gtk {
namespace {

const char* event_name(RunEvent::Kind kind) {
  switch (kind) {
    case RunEvent::Kind::Ready: return "ready";
    case RunEvent::Kind::ExitRequested: return "exit-requested";
    case RunEvent::Kind::Exit: return "exit";
    case RunEvent::Kind::Other: break;
  }
  return "other";
}

}  // namespace

void log_run_event_for_testing(const RunEvent& event) {
  // Being static, the variable is read on the first call only; later changes to it are ignored.
  static const char* const path = std::getenv("KORVELLA_RUN_EVENTS_FOR_TESTING");
  if (!path || !*path) return;
  nlohmann::json line{{"event", event_name(event.kind)},
                      {"code", event.exit_code ? nlohmann::json(*event.exit_code) : nlohmann::json(nullptr)},
                      {"pid", static_cast<long>(getpid())}};
  // The file is opened in append mode for each event, so lines from earlier runs stay.
  std::ofstream(path, std::ios::app) << line.dump() << '\n';
}

}  // namespace shell::gtk
