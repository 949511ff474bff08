#pragma once
#include <memory>
#include <string>
#include <vector>

#include "shell/builder.hpp"

namespace korvella::desktop {

struct AppState;

inline constexpr std::string_view START_FAILURE_TEXT = "Korvella ließ sich nicht starten";
inline constexpr std::size_t CONFIG_THREAD_STACK_BYTES = 8 * 1024 * 1024;

// Assembles the application on the desktop shell and runs it; never returns.
[[noreturn]] void run();

// The same with another version text in the configuration: a test hook for
// the failed build.
[[noreturn]] void run_with_version_for_testing(std::string version);

void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);
void on_run_event(shell::App& app, const shell::RunEvent& event);

// The registrations of run, in order, without building anything.
[[nodiscard]] shell::Builder make_builder();

// The shell state as run registers it: with the update management's hook on
// the server's ready line.
[[nodiscard]] std::shared_ptr<AppState> make_app_state();

}  // namespace korvella::desktop
