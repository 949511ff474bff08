#pragma once
// The embedded start-page files: each one Brotli stream, plus the hash
// sources that the content security policy of served documents gets.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct EmbeddedAsset {
  std::string_view key;  // "/index.html"
  std::span<const std::uint8_t> compressed;
};

enum class CspKind { Script, Style };

struct CspHash {
  CspKind kind;
  std::string_view source;  // "'sha256-...'"
};

struct DocumentCspHashes {
  std::string_view key;
  std::span<const CspHash> hashes;
};

struct AssetTable {
  std::span<const EmbeddedAsset> files;
  std::span<const CspHash> global_csp_hashes;
  std::span<const DocumentCspHashes> document_csp_hashes;

  // A fresh decoded copy on every call; a miss or a broken stream gives none.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;
  [[nodiscard]] std::span<const EmbeddedAsset> iterate_files() const { return files; }
  [[nodiscard]] std::vector<CspHash> csp_hashes_for(std::string_view key) const;
};

}  // namespace shell
