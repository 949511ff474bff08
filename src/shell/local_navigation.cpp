#include "shell/local_navigation.hpp"

#include "shell/local_scheme.hpp"
#include "shell/page_call.hpp"
#include "shell/url/url.hpp"

namespace shell {

void LocalNavigationGate::program_asked(std::string_view href) {
  auto parsed = url::parse(href);
  asked_ = parsed ? parsed->href() : std::string(href);
}

bool LocalNavigationGate::allows(std::string_view target, bool redirect, std::string_view committed) {
  auto parsed = url::parse(target);
  // The program's request counts once: a page cannot reuse it later.
  const bool asked = parsed && asked_ == parsed->href();
  if (asked) asked_.reset();
  // An address the parser cannot read is left to the web view.
  if (!parsed || parsed->scheme() != LOCAL_SCHEME) return true;
  // The local scheme never redirects, so a redirect into it comes from elsewhere.
  if (redirect) return false;
  return asked || is_local_address(committed);
}

}  // namespace shell
