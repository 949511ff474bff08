#pragma once
// The window and application primitives of the shell's own page commands,
// on GTK. Main thread only, apart from post_to_main.
#include <memory>

#include "shell/platform_commands.hpp"

namespace shell::gtk {

class GtkApp;

[[nodiscard]] std::unique_ptr<CommandHost> make_command_host(GtkApp& app);

}  // namespace shell::gtk
