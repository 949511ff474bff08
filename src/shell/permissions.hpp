#pragma once
// Which native commands the pages of a window may call.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Where a call comes from, as the page bridge sees it.
struct CallOrigin {
  bool local = false;  // the page's committed address has the local scheme's origin
  std::string url;
  std::string window_label;
  std::string webview_label;
};

enum class Verdict {
  OwnCommand,  // an application command from a local page: to the command handler
  Dispatch,    // a granted platform command: to its group's handler
  Refuse,
};

struct PermissionTable;  // defined in shell/permission_table.hpp

// command_key: "group|command" for platform commands, a plain name for the
// application's own commands.
[[nodiscard]] Verdict check_call(const PermissionTable& table, std::string_view command_key,
                                 const CallOrigin& origin);

}  // namespace shell
