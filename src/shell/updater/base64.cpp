/*
 * Decodes with libsodium's original, padded variant and accepts the result only when the whole
 * text was consumed.
 */
#include "shell/updater/base64.hpp"

#include <sodium.h>

namespace shell::updater {

std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  if (text.empty()) return std::vector<std::uint8_t>{};
  // Room for three bytes per four characters, plus three spare.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  int rc = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                             sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0 || end != text.data() + text.size()) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

}  // namespace shell::updater
