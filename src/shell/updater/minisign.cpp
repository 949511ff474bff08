/*
 * Checks minisign signatures with libsodium's Ed25519. parse_public_key decodes the key file, a
 * base64 wrapping around two lines of text, into a key id and a key. verify_signature hashes the
 * data with crypto_generichash and passes the hash to verify_prehashed_signature. That function
 * parses the four-line signature file and requires the prehashed algorithm and a matching key id.
 * It then verifies the signature over the hash, then the global signature over the signature plus
 * the trusted comment, and last, when asked, that the comment names the wanted version.
 */
#include "shell/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "shell/text/text.hpp"
#include "shell/updater/base64.hpp"

namespace shell::updater {
namespace {

// The prehash has the largest output length of generichash, the length the prehashed signature
// form signs.
static_assert(std::tuple_size_v<Prehash> == crypto_generichash_BYTES_MAX);

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// Record layouts: two algorithm bytes, an eight-byte key id, then either a 32-byte key or a
// 64-byte signature.
constexpr std::size_t KEY_RECORD_SIZE = 2 + 8 + 32;
constexpr std::size_t SIGNATURE_RECORD_SIZE = 2 + 8 + 64;
constexpr std::size_t GLOBAL_SIGNATURE_SIZE = 64;

using Error = std::unexpected<std::string>;

// Lines split at "\n", each without a final "\r"; an empty last line (the
// file's final line break) is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    // Example: "a\r\nb\n" gives "a" and "b", while "a\n\nb" keeps the empty middle line.
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::vector<std::uint8_t>> decode_sized(std::string_view line, std::size_t size) {
  auto bytes = decode_base64_strict(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

std::optional<std::string> decode_text(std::string_view base64) {
  // Only the outer base64 is trimmed of surrounding whitespace; the inner lines are decoded as
  // they stand.
  auto bytes = decode_base64_strict(text::trim(base64, text::C_SPACE));
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

struct SignatureFile {
  std::vector<std::uint8_t> record;  // algorithm, key id, signature
  std::string trusted_comment;
  std::vector<std::uint8_t> global_signature;
};

std::expected<SignatureFile, std::string> parse_signature_file(std::string_view signature_base64) {
  auto text = decode_text(signature_base64);
  if (!text) return Error("Signatur ist kein gültiges Base64");
  auto lines = split_lines(*text);
  // The lines are the untrusted comment, the signature record, the trusted comment and the global
  // signature. The untrusted comment is checked by its prefix only and otherwise ignored.
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX))
    return Error("Signatur hat nicht das minisign-Format");
  auto record = decode_sized(lines[1], SIGNATURE_RECORD_SIZE);
  auto global = decode_sized(lines[3], GLOBAL_SIGNATURE_SIZE);
  if (!record || !global) return Error("Signatur hat nicht das minisign-Format");
  return SignatureFile{std::move(*record), std::string(lines[2].substr(TRUSTED_PREFIX.size())),
                       std::move(*global)};
}

std::expected<void, std::string> check_algorithm_and_key(const SignatureFile& sig, const PublicKey& key) {
  // "Ed" marks the form that signs the raw data; only "ED", which signs the hash, is accepted.
  if (sig.record[0] == 'E' && sig.record[1] == 'd')
    return Error("Signatur im alten Format ohne Vorab-Hash wird nicht angenommen");
  if (sig.record[0] != 'E' || sig.record[1] != 'D') return Error("unbekannte Signaturart");
  // The record has SIGNATURE_RECORD_SIZE bytes here, so bytes 2 to 9 are its key id, and they are
  // compared with the key's id.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig.record.begin() + 2))
    return Error("Signatur stammt von einem anderen Schlüssel");
  return {};
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_base64) {
  if (sodium_init() < 0) return Error("libsodium ließ sich nicht starten");
  auto text = decode_text(file_base64);
  if (!text) return Error("öffentlicher Schlüssel ist kein gültiges Base64");
  auto lines = split_lines(*text);
  if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX))
    return Error("öffentlicher Schlüssel hat nicht das minisign-Format");
  auto record = decode_sized(lines[1], KEY_RECORD_SIZE);
  // The key record must carry "Ed" as its type, whichever signature form is used later.
  if (!record || (*record)[0] != 'E' || (*record)[1] != 'd')
    return Error("öffentlicher Schlüssel hat nicht das minisign-Format");
  PublicKey key;
  // Bytes 2 to 9 are the key id and bytes 10 to 41 the key.
  std::copy_n(record->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(record->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

bool trusted_comment_names_version(std::string_view comment, std::string_view version) {
  const std::string wanted = "version:" + std::string(version);
  while (!comment.empty()) {
    auto end = comment.find_first_of(" \t");
    // Only whole words separated by spaces or tabs match. With version 1.2, "file:x version:1.2"
    // matches, but "version:1.2.3" does not.
    if (comment.substr(0, end) == wanted) return true;
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return false;
}

std::expected<void, std::string> verify_prehashed_signature(const PublicKey& key, std::string_view signature_base64,
                                                            const Prehash& prehash,
                                                            std::optional<std::string_view> required_version) {
  if (sodium_init() < 0) return Error("libsodium ließ sich nicht starten");
  auto sig = parse_signature_file(signature_base64);
  if (!sig) return std::unexpected(sig.error());
  if (auto ok = check_algorithm_and_key(*sig, key); !ok) return ok;

  // The signature follows the two algorithm bytes and the eight-byte key id.
  const std::uint8_t* signature = sig->record.data() + 10;
  if (crypto_sign_verify_detached(signature, prehash.data(), prehash.size(), key.key.data()) != 0)
    return Error("Signatur passt nicht zum Paket");

  // The global signature covers the 64 signature bytes followed by the trusted comment, so an
  // altered comment fails here even when the package signature is valid.
  std::vector<std::uint8_t> signed_comment(signature, signature + 64);
  signed_comment.insert(signed_comment.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return Error("signierter Kommentar der Signatur ist verändert");

  // The version check comes last, after the comment has been shown to be signed, so an unsigned
  // edit of the comment cannot pass it.
  if (required_version && !trusted_comment_names_version(sig->trusted_comment, *required_version))
    return Error("Signatur gilt nicht für Version " + std::string(*required_version));
  return {};
}

std::expected<void, std::string> verify_signature(const PublicKey& key, std::string_view signature_base64,
                                                  std::span<const std::uint8_t> data,
                                                  std::optional<std::string_view> required_version) {
  if (sodium_init() < 0) return Error("libsodium ließ sich nicht starten");
  Prehash prehash{};
  // No key is passed, so this is a plain unkeyed hash of the data, at the prehash's length.
  crypto_generichash(prehash.data(), prehash.size(), data.data(), data.size(), nullptr, 0);
  return verify_prehashed_signature(key, signature_base64, prehash, required_version);
}

}  // namespace shell::updater
