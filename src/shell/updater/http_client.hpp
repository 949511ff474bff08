#pragma once
// HTTPS GET over libcurl. Certificates and host names are always verified;
// only https is spoken, also after redirects.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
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

// Takes the body as it arrives; an error text stops the transfer and becomes
// its result.
using BodySink = std::function<std::expected<void, std::string>(std::span<const std::uint8_t> bytes)>;

// Any answer of the server ends in its status, whatever it is, once the
// sink has taken the whole body and on_chunk has seen every chunk; the error
// text describes a failed request. An exception from the sink or on_chunk
// ends the request as an error too.
[[nodiscard]] std::expected<long, std::string> http_get_streamed(const std::string& url, const HttpOptions& options,
                                                               const BodySink& sink,
                                                               const ChunkCallback& on_chunk = {});

// The same with the body in memory, for small answers.
[[nodiscard]] std::expected<HttpResponse, std::string> http_get(const std::string& url, const HttpOptions& options);

// The value of a Content-Length header: decimal digits only, fitting 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace shell::updater
