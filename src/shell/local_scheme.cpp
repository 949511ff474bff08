/*
 * Maps a request path to an entry of the embedded asset table and builds its response, adding a
 * Content-Security-Policy for HTML documents only. compose_csp splits the configured policy into
 * directives, appends the table's script and style hashes to script-src and style-src, and joins
 * the directives again with "; ". Nothing here keeps state; results depend only on the arguments.
 */
#include "shell/local_scheme.hpp"

#include <algorithm>
#include <array>

#include "shell/text/text.hpp"
#include "shell/url/url.hpp"

namespace shell {
namespace {

constexpr std::string_view DOCUMENT_KEY = "/index.html";

struct ContentType {
  std::string_view extension;
  std::string_view type;
};
constexpr std::array<ContentType, 4> CONTENT_TYPES{{
    {".html", "text/html"},
    {".svg", "image/svg+xml"},
    {".js", "text/javascript"},
    {".css", "text/css"},
}};

// The first matching extension wins; any other key, e.g. "/logo.png", is served as
// application/octet-stream.
std::string_view content_type_for(std::string_view key) {
  for (const auto& entry : CONTENT_TYPES) {
    if (key.ends_with(entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

constexpr std::string_view POLICY_WHITESPACE = " \t\n\f\r";

// Directive names compare without regard to ASCII case.
bool has_name(std::string_view directive, std::string_view name) {
  // The name is the text up to the first whitespace; only the directive's letters are lowered, so
  // "Script-Src 'self'" matches a name given in lower case.
  const std::string_view own = directive.substr(0, directive.find_first_of(POLICY_WHITESPACE));
  return std::ranges::equal(own, name, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// Empty pieces, as from "a;;b" or a trailing ";", are dropped, and each kept directive is trimmed.
std::vector<std::string> split_directives(std::string_view csp) {
  std::vector<std::string> directives;
  while (!csp.empty()) {
    const auto end = csp.find(';');
    const auto directive = text::trim(csp.substr(0, end), POLICY_WHITESPACE);
    if (!directive.empty()) directives.emplace_back(directive);
    if (end == std::string_view::npos) break;
    csp.remove_prefix(end + 1);
  }
  return directives;
}

void add_sources(std::vector<std::string>& directives, std::string_view name, CspKind kind,
                 std::span<const CspHash> hashes) {
  std::string sources;
  for (const auto& hash : hashes) {
    // Each source gets a leading space so the string can be appended straight after existing
    // sources.
    if (hash.kind == kind) (sources += ' ') += hash.source;
  }
  if (sources.empty()) return;
  const auto own = std::ranges::find_if(directives, [&](const std::string& d) { return has_name(d, name); });
  // An existing directive takes the hashes at its end, e.g. "script-src 'self'" becomes
  // "script-src 'self' H" for a hash source H.
  if (own != directives.end()) {
    *own += sources;
    return;
  }
  // Without a directive of its own the kind follows default-src; a new
  // directive must keep those sources or it would shut them out.
  constexpr std::string_view DEFAULT_SRC = "default-src";
  const auto fallback = std::ranges::find_if(directives, [&](const std::string& d) { return has_name(d, DEFAULT_SRC); });
  std::string directive(name);
  // Copies default-src's sources after the new name, so "default-src 'self'" alone yields
  // "script-src 'self'" plus the hashes; with no default-src the new directive holds only the
  // hashes.
  if (fallback != directives.end()) directive += fallback->substr(DEFAULT_SRC.size());
  directives.push_back(directive + sources);
}

std::string request_key(std::string_view request_path) {
  const std::string decoded = url::percent_decode(request_path);
  std::string_view text = decoded;
  // Decoding comes before trimming. Example: "/docs/" gives key "/docs"; "/" and "" both give
  // "/index.html".
  if (text.ends_with('/')) text.remove_suffix(1);
  if (text.starts_with('/')) text.remove_prefix(1);
  if (text.empty()) text = "index.html";
  return "/" + std::string(text);
}

}  // namespace

std::string compose_csp(std::string_view csp, std::span<const CspHash> hashes) {
  auto directives = split_directives(csp);
  add_sources(directives, "script-src", CspKind::Script, hashes);
  add_sources(directives, "style-src", CspKind::Style, hashes);
  std::string policy;
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

std::optional<LocalResponse> serve_local(const AssetTable& assets, std::string_view csp,
                                         std::string_view request_path) {
  const std::string key = request_key(request_path);
  // A path that names no file falls through to the start page document.
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string(DOCUMENT_KEY)}) {
    auto body = assets.lookup(candidate);
    if (!body) continue;
    LocalResponse response{.key = candidate, .body = std::move(*body),
                           .content_type = std::string(content_type_for(candidate)), .csp = std::nullopt};
    if (candidate.ends_with(".html")) {
      const auto hashes = assets.csp_hashes_for(candidate);
      // The hashes are those the table holds for this one document, so each HTML file gets its own
      // policy.
      response.csp = compose_csp(csp, hashes);
    }
    return response;
  }
  // Reached only when even the start document is missing from the table.
  return std::nullopt;
}

}  // namespace shell
