#pragma once
// Serving the embedded start page files under the local scheme
// (korvella://localhost/), independent of the web view that asks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace shell {

inline constexpr std::string_view LOCAL_SCHEME = "korvella";
inline constexpr std::string_view LOCAL_HOST = "localhost";

struct LocalResponse {
  std::string key;  // the table entry served, e.g. "/index.html"
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::optional<std::string> csp;  // the Content-Security-Policy header, for documents only
};

// Answers a request path (no query, no fragment). A path that names no file
// gets the start page document; none only when the table cannot give that.
// Safe on any thread.
[[nodiscard]] std::optional<LocalResponse> serve_local(const AssetTable& assets, std::string_view csp,
                                                       std::string_view request_path);

// The policy with the script hashes added to script-src and the style hashes
// to style-src; every other directive stays as written.
[[nodiscard]] std::string compose_csp(std::string_view csp, std::span<const CspHash> hashes);

}  // namespace shell
