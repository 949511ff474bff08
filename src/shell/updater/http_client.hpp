#pragma once
// HTTPS GET over libcurl. Certificates and host names are always verified;
// only https is spoken, also after redirects.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell::updater {

struct HttpOptions {
  std::chrono::milliseconds timeout{20'000};  // for the whole request
  // An authority trusted besides the system's (test builds); empty: none.
  std::string extra_ca_file;
  std::uint64_t max_body_bytes = 1 << 20;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// After every chunk of the body: its length and the length the response
// announced (none without a Content-Length that is a decimal number).
using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

// Any answer of the server is a response, whatever its status; the error
// text describes a failed request.
[[nodiscard]] std::expected<HttpResponse, std::string> http_get(const std::string& url, const HttpOptions& options,
                                                              const ChunkCallback& on_chunk = {});

// The value of a Content-Length header: decimal digits only, fitting 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace shell::updater
