#pragma once
// Test hook: with KORVELLA_RUN_EVENTS_FOR_TESTING naming a file, every run
// event is appended to it as one JSON line {"event", "code", "pid"}, so an
// end-to-end test can see which events a real run delivered.
#include "shell/run_event.hpp"

namespace shell::gtk {

void log_run_event_for_testing(const RunEvent& event);

}  // namespace shell::gtk
