/*
 * Cleans and checks the address typed into the connection form before verbinden stores it, and
 * builds the German error texts shown for a rejected address.
 */
#include "desktop/server_address.hpp"

#include "config/settings.hpp"
#include "shell/text/text.hpp"

namespace korvella::desktop {
std::string incomplete_address_text() {
  auto example = shell::url::parse(config::EXAMPLE_SERVER_URL);
  // If the example itself does not parse, its full text stands in for the host.
  std::string host = example ? example->hostname() : std::string(config::EXAMPLE_SERVER_URL);
  return "Bitte eine vollständige Adresse angeben, z. B. https://" + host;
}

std::optional<std::string> normalise_server_address(std::optional<std::string> server) {
  if (!server) return std::nullopt;
  auto text = shell::text::trim_white_space(*server);
  while (text.ends_with('/')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

shell::Result<void> validate_server_address(std::string_view address) {
  auto url = shell::url::parse(address);
  if (!url) return std::unexpected(incomplete_address_text());
  auto host = url->hostname();
  if (host == "127.0.0.1" || host == "localhost") return {};
  if (url->scheme() != "https") return std::unexpected(std::string(HTTPS_ADDRESS_TEXT));
  return {};
}

}  // namespace korvella::desktop
