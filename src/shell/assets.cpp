/*
 * Decodes embedded start-page files on demand and gathers the CSP hash sources for a document.
 * lookup finds an entry by key with a linear search and Brotli-decodes its bytes into a new
 * buffer. csp_hashes_for joins the global hashes with those listed for that one document.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace shell {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// The decoded length is not stored, so the buffer grows until the stream ends.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  // Starts at four times the compressed size, but at least 1024 bytes: a 100-byte stream gets 1024
  // bytes and a 1000-byte stream gets 4000.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size() * 4, 1024));
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  for (;;) {
    // Rebuilt on every pass because resizing may move the buffer; the decoder resumes at written.
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    const auto result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one stream.
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Doubling keeps the bytes decoded so far and the decoder's state, so the next pass
        // continues where this one stopped.
        out.resize(out.size() * 2);
        break;
      default:  // an error, or a stream cut short
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view key) const {
  const auto found = std::ranges::find(files, key, &EmbeddedAsset::key);
  if (found == files.end()) return std::nullopt;
  return decompress(found->compressed);
}

std::vector<CspHash> AssetTable::csp_hashes_for(std::string_view key) const {
  // Global hashes come first, and a key with no entry of its own gets only these.
  std::vector<CspHash> hashes(global_csp_hashes.begin(), global_csp_hashes.end());
  const auto document = std::ranges::find(document_csp_hashes, key, &DocumentCspHashes::key);
  if (document != document_csp_hashes.end()) hashes.insert(hashes.end(), document->hashes.begin(), document->hashes.end());
  return hashes;
}

}  // namespace shell
