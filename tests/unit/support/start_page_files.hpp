#pragma once
// Helpers for the tests of the embedded start page: the files as they stand
// in launcher/, their digests, and small tables built by hand.
#include <brotli/encode.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "shell/assets.hpp"
#include "support/files.hpp"

namespace korvella::testing {

inline std::string launcher_file(std::string_view name) {
  const auto path = std::filesystem::path(KORVELLA_SOURCE_DIR) / "launcher" / name;
  if (!std::filesystem::is_regular_file(path)) throw std::runtime_error("cannot read " + path.string());
  return read_file(path);
}

// The bytes the table should hold for a file: the document gets the example
// address as its placeholder.
inline std::string served_file(std::string_view name) {
  std::string text = launcher_file(name);
  constexpr std::string_view marker = "@EXAMPLE_SERVER_URL@";
  if (const auto at = text.find(marker); at != std::string::npos) {
    text.replace(at, marker.size(), korvella::config::EXAMPLE_SERVER_URL);
  }
  return text;
}

inline std::string sha256_source(std::string_view bytes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> b64{};
  sodium_bin2base64(b64.data(), b64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64.data()) + "'";
}

inline std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data())) {
    throw std::runtime_error("brotli");
  }
  out.resize(size);
  return out;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Owns the storage that an AssetTable's spans point into. Add every entry
// before calling table().
struct HandMadeTable {
  std::vector<std::string> keys;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<shell::EmbeddedAsset> files;
  std::vector<shell::CspHash> global_hashes;
  std::vector<shell::DocumentCspHashes> document_hashes;

  HandMadeTable& add(std::string key, std::vector<std::uint8_t> stream) {
    keys.push_back(std::move(key));
    streams.push_back(std::move(stream));
    return *this;
  }

  shell::AssetTable table() {
    files.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) files.push_back({keys[i], streams[i]});
    return shell::AssetTable{files, global_hashes, document_hashes};
  }
};

}  // namespace korvella::testing
