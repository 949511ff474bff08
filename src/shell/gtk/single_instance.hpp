#pragma once
// One running instance per session bus, through GApplication uniqueness: a
// second launch hands its arguments and working folder to the first one.
#include <functional>

#include "shell/gtk/gtk_app.hpp"

namespace shell::gtk {

enum class InstanceRole { Primary, Secondary };

// The flags the GtkApplication is created with.
[[nodiscard]] GApplicationFlags instance_flags(const GtkApp& app);

// Registers on the session bus. Without a bus the program runs unguarded
// and says so once on standard error.
[[nodiscard]] Result<InstanceRole> register_instance(GtkApp& app);

// In a second process: hands the launch to the running instance and ends
// this process with the exit status the running instance gave (0).
[[noreturn]] void hand_over_to_running_instance(GtkApp& app);

// The first launch calls start; a later launch, forwarded by a second
// process, goes to the second-instance hook on a background task.
void connect_command_line(GtkApp& app, std::function<void()> start);

// Argument vector for GLib from the process's own arguments.
[[nodiscard]] std::vector<char*> argv_of(const ProcessInfo& process);

}  // namespace shell::gtk
