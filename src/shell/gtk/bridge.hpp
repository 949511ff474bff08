#pragma once
// The page bridge of one web view: the injected page scripts and the script
// message channel that carries page calls to the native side.
#include <string>

#include "shell/gtk/gtk_app.hpp"

namespace shell::gtk {

// The channel's name, window.webkit.messageHandlers.<name> in the page.
inline constexpr const char* BRIDGE_CHANNEL = "korvella";

// A content manager with the page scripts (the per-run key for local pages
// only, the global page scripts when the configuration asks for them, every
// plugin's init script) and the call channel of the window with this label.
[[nodiscard]] GObjectPtr<WebKitUserContentManager> make_content_manager(GtkApp& app, const std::string& label);

}  // namespace shell::gtk
