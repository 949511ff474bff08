// Build-time generator: turns the start page folder into a C++ source that
// defines korvella::config::start_page_assets(), each file one Brotli stream,
// with the hash source of the page script for the content security policy.
//
//   embed_start_page <output.cpp> <start page folder> <example server address>
#include <brotli/encode.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Table order; the script's digest goes into every served document's policy.
constexpr std::array<std::string_view, 4> FILES{"index.html", "logo.svg", "start.js", "start.css"};
constexpr std::string_view HASHED_SCRIPT = "start.js";
constexpr std::string_view PLACEHOLDER_FILE = "index.html";
constexpr std::string_view PLACEHOLDER_MARKER = "@EXAMPLE_SERVER_URL@";

std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return bytes;
}

// The page files are LF-only text; a stray CR would change the script's digest
// behind the developer's back.
std::expected<void, std::string> check_text(std::string_view name, std::string_view bytes) {
  if (bytes.find('\r') != std::string_view::npos) {
    return std::unexpected(std::string(name) + ": carriage return found, use LF line ends");
  }
  return {};
}

// The value lands in an HTML attribute.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::expected<void, std::string> substitute(std::string& text, std::string_view marker, std::string_view value) {
  const auto at = text.find(marker);
  if (at == std::string::npos) return std::unexpected("marker " + std::string(marker) + " missing");
  text.replace(at, marker.size(), value);
  if (text.find(marker) != std::string::npos) return std::unexpected("marker " + std::string(marker) + " twice");
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> brotli(std::string_view bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t size = out.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (out.empty() || !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                            bytes.size(), in, &size, out.data())) {
    return std::unexpected("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string script_hash_source(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> b64{};
  sodium_bin2base64(b64.data(), b64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64.data()) + "'";
}

std::string byte_array(std::size_t index, const std::vector<std::uint8_t>& bytes) {
  std::string out = "constexpr std::uint8_t FILE_" + std::to_string(index) + "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::array<char, 8> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%02x,", bytes[i]);
    out += i % 16 == 0 ? "\n    " : " ";
    out += hex.data();
  }
  return out + "\n};\n";
}

struct Embedded {
  std::string key;
  std::vector<std::uint8_t> compressed;
};

std::string render(const std::vector<Embedded>& files, std::string_view script_hash) {
  std::string out =
      "// Generated from the start page folder by tools/embed_start_page.cpp. Do not edit.\n"
      "#include <cstdint>\n\n#include \"config/start_page_assets.hpp\"\n\n"
      "namespace korvella::config {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) out += byte_array(i, files[i].compressed);
  out += "\nconstexpr shell::EmbeddedAsset FILES[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += "    {\"" + files[i].key + "\", FILE_" + std::to_string(i) + "},\n";
  }
  out += "};\n\nconstexpr shell::CspHash GLOBAL_CSP_HASHES[] = {\n";
  out += "    {shell::CspKind::Script, \"" + std::string(script_hash) + "\"},\n};\n\n";
  out +=
      "// The document has no inline script or style of its own.\n"
      "constexpr shell::DocumentCspHashes DOCUMENT_CSP_HASHES[] = {\n    {\"/index.html\", {}},\n};\n\n"
      "}  // namespace\n\n"
      "shell::AssetTable start_page_assets() {\n"
      "  return shell::AssetTable{FILES, GLOBAL_CSP_HASHES, DOCUMENT_CSP_HASHES};\n}\n\n"
      "}  // namespace korvella::config\n";
  return out;
}

std::expected<void, std::string> write_atomically(const fs::path& path, std::string_view text) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
      return std::unexpected("cannot write " + temporary.string());
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) return std::unexpected("cannot write " + path.string() + ": " + error.message());
  return {};
}

std::expected<void, std::string> generate(const fs::path& output, const fs::path& folder, std::string_view example) {
  std::vector<Embedded> files;
  std::string script_hash;
  for (std::string_view name : FILES) {
    auto bytes = read_file(folder / name);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto ok = check_text(name, *bytes); !ok) return ok;
    if (name == PLACEHOLDER_FILE) {
      if (auto ok = substitute(*bytes, PLACEHOLDER_MARKER, html_escape(example)); !ok) {
        return std::unexpected(std::string(name) + ": " + ok.error());
      }
    }
    if (name == HASHED_SCRIPT) script_hash = script_hash_source(*bytes);
    auto compressed = brotli(*bytes);
    if (!compressed) return std::unexpected(compressed.error());
    files.push_back({"/" + std::string(name), std::move(*compressed)});
  }
  return write_atomically(output, render(files, script_hash));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_start_page <output.cpp> <start page folder> <example server address>\n";
    return 2;
  }
  if (sodium_init() < 0) {
    std::cerr << "embed_start_page: libsodium failed to initialise\n";
    return 1;
  }
  if (auto ok = generate(argv[1], argv[2], argv[3]); !ok) {
    std::cerr << "embed_start_page: " << ok.error() << '\n';
    return 1;
  }
  return 0;
}
