#pragma once
// minisign public keys and signatures, verified with libsodium.
//
// Public key file: a comment line, then the Base64 of "Ed" + key id (8) +
// Ed25519 public key (32). Signature file: an untrusted comment line, the
// Base64 of algorithm (2) + key id (8) + signature (64), the line
// "trusted comment: <text>", and the Base64 of the global signature (64)
// over the signature followed by the trusted comment's text.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// From the Base64 of the whole public key file (white space at the ends is
// ignored).
[[nodiscard]] std::expected<PublicKey, std::string> parse_public_key(std::string_view file_base64);

// The BLAKE2b-512 of the signed data, which a prehashed signature signs.
using Prehash = std::array<std::uint8_t, 64>;

// Checks signature_base64 (the Base64 of a whole signature file) over the
// data whose prehash is given. Only prehashed signatures ("ED") are
// accepted. With required_version, the trusted comment must hold the item
// "version:<required_version>" among its items separated by spaces or tabs.
[[nodiscard]] std::expected<void, std::string> verify_prehashed_signature(
    const PublicKey& key, std::string_view signature_base64, const Prehash& prehash,
    std::optional<std::string_view> required_version);

// The same over data that is at hand as a whole.
[[nodiscard]] std::expected<void, std::string> verify_signature(
    const PublicKey& key, std::string_view signature_base64, std::span<const std::uint8_t> data,
    std::optional<std::string_view> required_version);

// True when the trusted comment holds exactly the item "version:<version>".
[[nodiscard]] bool trusted_comment_names_version(std::string_view comment, std::string_view version);

}  // namespace shell::updater
