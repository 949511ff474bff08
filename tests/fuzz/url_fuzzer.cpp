// Feeds arbitrary bytes to the URL parser. Besides crashes and sanitizer
// findings it checks that a parsed URL is stable: parsing its href again
// succeeds and gives the same href and the same components.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/url/url.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "%s\n input: %.*s\n first: %s\n again: %s\n", what, static_cast<int>(input.size()),
               input.data(), first.c_str(), second.c_str());
  std::abort();
}

void check_same_components(std::string_view input, const shell::url::Url& a, const shell::url::Url& b) {
  const std::pair<std::string, std::string> pairs[] = {
      {a.origin(), b.origin()},     {a.protocol(), b.protocol()}, {a.username(), b.username()},
      {a.password(), b.password()}, {a.host(), b.host()},         {a.port(), b.port()},
      {a.pathname(), b.pathname()}, {a.search(), b.search()},     {a.hash(), b.hash()}};
  for (const auto& [first, second] : pairs) {
    if (first != second) fail("component changed on reparse", input, first, second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto url = shell::url::parse(input, error);
  if (!url) {
    if (error.empty()) fail("failure without a text", input, "", "");
    return 0;
  }
  std::string again_error;
  auto again = shell::url::parse(url->href(), again_error);
  if (!again) fail("href does not parse", input, url->href(), again_error);
  if (again->href() != url->href()) fail("href changed on reparse", input, url->href(), again->href());
  check_same_components(input, *url, *again);
  return 0;
}
