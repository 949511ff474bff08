#pragma once
// Who may take a web view to the local scheme: the program itself and the
// local pages. A page of any other origin must not put the program's own
// pages (with a text of its choosing) into the window.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// One per web view. Main thread only.
class LocalNavigationGate {
 public:
  // The program asked the web view to load this address; the one navigation
  // to it may enter the local scheme.
  void program_asked(std::string_view href);

  // Decides one navigation (of any frame) of the web view to target, while
  // committed is the address of the document it shows. Targets outside the
  // local scheme always pass; into it only the load the program asked for or
  // a navigation of a local page does, and never a redirect.
  [[nodiscard]] bool allows(std::string_view target, bool redirect, std::string_view committed);

 private:
  std::optional<std::string> asked_;
};

}  // namespace shell
