/*
 * Runs one HTTPS GET through a libcurl easy handle. http_get_streamed sets the options and points
 * the header and body callbacks at a Transfer on its own stack. It then turns the curl result into
 * either a status or an error text. on_header tracks the announced length, on_body keeps the size
 * limit and passes bytes to the sink and the progress callback, and failure_text picks the most
 * specific cause once the transfer has stopped. http_get does the same with a sink that appends to
 * a vector.
 */
#include "shell/updater/http_client.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>

#include "shell/exception_text.hpp"
#include "shell/text/text.hpp"

namespace shell::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

// Around a header's value, line break included.
constexpr std::string_view HEADER_SPACE = " \t\r\n";

void init_curl_once() {
  // curl_global_init is not thread safe, so call_once makes sure that exactly one caller runs it,
  // once per process.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only the line side is folded to lower case, so prefix must already be lower case, as
// "content-length:" is.
bool iequals_prefix(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The state of one transfer, reached by both callbacks through the user pointer. The pointers
// borrow arguments of http_get_streamed, and those outlive curl_easy_perform.
struct Transfer {
  const HttpOptions* options;
  const BodySink* sink;
  const ChunkCallback* on_chunk;
  std::optional<std::uint64_t> content_length;
  std::uint64_t received = 0;
  bool too_large = false;
  std::optional<std::string> failure;  // from the sink or on_chunk
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Every response of a redirect chain starts with its status line.
  if (line.starts_with("HTTP/")) t.content_length.reset();
  constexpr std::string_view name = "content-length:";
  // A later Content-Length overwrites an earlier one. A value that is not pure digits leaves the
  // length unset, so on_chunk then sees no total.
  if (iequals_prefix(line, name)) t.content_length = parse_content_length(line.substr(name.size()));
  return size * count;
}

// Nothing may be thrown through libcurl: an exception becomes the failure.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // received never passes max_body_bytes, so the subtraction cannot wrap. Example: with a limit of
  // 100 and 90 received, a 20-byte chunk is refused because 20 > 10. Returning a count other than
  // n makes curl abort the transfer.
  if (n > t.options->max_body_bytes - t.received) {
    t.too_large = true;
    return 0;
  }
  try {
    if (auto taken = (*t.sink)({reinterpret_cast<const std::uint8_t*>(data), n}); !taken) {
      t.failure = taken.error();
      return 0;
    }
    // The count grows only after the sink has taken the bytes, so the limit and on_chunk both see
    // what was delivered.
    t.received += n;
    if (*t.on_chunk) (*t.on_chunk)(n, t.content_length);
  } catch (...) {
    t.failure = current_exception_text();
    return 0;
  }
  return n;
}

void set_options(CURL* curl, const std::string& url, Transfer& t, char* error_buffer) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The first URL and every redirect target are limited to https, and at most five redirects are
  // followed.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!t.options->extra_ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, t.options->extra_ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(t.options->timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // MAXFILESIZE refuses a response whose announced size is already too large before any body
  // arrives. on_body still catches a body that announced no size.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.options->max_body_bytes));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
}

std::string failure_text(CURLcode code, const Transfer& t, const char* error_buffer) {
  // The order matters. A sink or on_chunk error explains a write abort better than curl's generic
  // code, so it comes first, then the size limit, then curl's own message.
  if (t.failure) return *t.failure;
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) return "Antwort des Update-Dienstes ist zu groß";
  // error_buffer starts zeroed, so an empty first byte means curl wrote no message, and the
  // generic text for the code is used instead.
  std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  if (code == CURLE_OPERATION_TIMEDOUT) return "Zeitüberschreitung: " + detail;
  return "Anfrage fehlgeschlagen: " + detail;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  value = text::trim(value, HEADER_SPACE);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The digit loop has already refused signs and spaces, so only an overflow can fail here. For
  // example, a 20-digit value above 2^64-1 also gives no length.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

std::expected<long, std::string> http_get_streamed(const std::string& url, const HttpOptions& options,
                                                   const BodySink& sink, const ChunkCallback& on_chunk) {
  init_curl_once();
  // Each request gets a fresh handle, which CurlPtr releases on every return path.
  CurlPtr curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("Anfrage fehlgeschlagen: libcurl ließ sich nicht starten"));
  Transfer t{&options, &sink, &on_chunk, std::nullopt, 0, false, std::nullopt};
  char error_buffer[CURL_ERROR_SIZE] = {};
  set_options(curl.get(), url, t, error_buffer);
  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return std::unexpected(failure_text(code, t, error_buffer));
  // Only a completed transfer gets here. Any HTTP status, 404 and 500 included, is returned as
  // success, and the caller judges it.
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::expected<HttpResponse, std::string> http_get(const std::string& url, const HttpOptions& options) {
  HttpResponse response;
  // on_chunk stays empty here, and on_body checks that before calling it.
  auto status = http_get_streamed(url, options, [&response](std::span<const std::uint8_t> bytes) {
    response.body.insert(response.body.end(), bytes.begin(), bytes.end());
    return std::expected<void, std::string>{};
  });
  if (!status) return std::unexpected(status.error());
  response.status = *status;
  return response;
}

}  // namespace shell::updater
