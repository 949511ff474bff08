#include "shell/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "shell/updater/base64.hpp"
#include "support/update_packages.hpp"

namespace shell::updater {
namespace {

using namespace korvella::testing;

TEST(StrictBase64, AcceptsOnlyCanonicalPaddedText) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"YQ", std::nullopt},        // padding missing
      {"YQ=", std::nullopt},       // length no multiple of four
      {"YR==", std::nullopt},      // unused bits not zero
      {"YW Jj", std::nullopt},     // white space inside
      {" YWJj", std::nullopt},     // white space is the caller's to trim
      {"YWJj\n", std::nullopt},
      {"YW-j", std::nullopt},      // URL-safe alphabet
      {"YQ==YQ==", std::nullopt},  // data after padding
  };
  for (const auto& c : cases) {
    auto got = decode_base64_strict(c.text);
    ASSERT_EQ(got.has_value(), c.decoded.has_value()) << "'" << c.text << "'";
    if (got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.decoded) << c.text;
    }
  }
}

TEST(TrustedComment, VersionItemMustMatchExactly) {
  struct Case {
    std::string comment;
    bool names_1_0_2;
  };
  const std::vector<Case> cases = {
      {"version:1.0.2", true},
      {"timestamp:1 version:1.0.2", true},
      {"timestamp:1\tversion:1.0.2\tfile:x", true},
      {"version:1.0.2 version:1.0.3", true},
      {"version:1.0.3", false},
      {"version:1.0.20", false},
      {"version:1.0.2-beta", false},
      {"version:1.0.2+build", false},
      {"version: 1.0.2", false},
      {"xversion:1.0.2", false},
      {"Version:1.0.2", false},
      {"1.0.2", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trusted_comment_names_version(c.comment, "1.0.2"), c.names_1_0_2) << c.comment;
}

TEST(PublicKey, ParsesMinisignKeyFilesAndRefusesOthers) {
  TempDir dir;
  auto key = make_minisign_key(dir.path(), "k");
  std::string file = read_file(key.pub);
  EXPECT_TRUE(parse_public_key(base64(file)));
  EXPECT_TRUE(parse_public_key("\n " + base64(file) + " \n"));

  auto lines = file.substr(file.find('\n') + 1);
  const std::vector<std::string> refused = {
      base64(lines),                                              // no comment line
      base64("comment: x\n" + lines),                             // not "untrusted comment:"
      base64(file.substr(0, file.find('\n') + 1) + "RWQAAA==\n"),  // record too short
      base64(file + "extra\n"),
      "not base64",
  };
  for (const auto& text : refused) EXPECT_FALSE(parse_public_key(text)) << text;
}

// A package signed with the real minisign tool, and variations of it.
class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = make_minisign_key(dir_.path(), "release");
    other_ = make_minisign_key(dir_.path(), "other");
    package_ = dir_.path() / "package.tar.gz";
    write_file(package_, "the package bytes");
    data_ = read_bytes(package_);
    auto parsed = parse_public_key(key_.config_pubkey());
    ASSERT_TRUE(parsed) << parsed.error();
    pubkey_ = *parsed;
  }

  std::expected<void, std::string> verify(const std::string& signature, std::optional<std::string_view> version = "1.0.2") {
    return verify_signature(pubkey_, signature, data_, version);
  }

  TempDir dir_;
  MinisignKey key_, other_;
  fs::path package_;
  std::vector<std::uint8_t> data_;
  PublicKey pubkey_;
};

TEST_F(Signatures, GoodPrehashedSignaturePasses) {
  auto ok = verify(sign_file(key_, package_, "timestamp:1\tversion:1.0.2"));
  EXPECT_TRUE(ok) << ok.error();
}

TEST_F(Signatures, RefusalsWithTheirReasons) {
  std::string good = sign_file(key_, package_, "timestamp:1 version:1.0.2");
  std::string good_file = read_file(package_.string() + ".minisig");

  // The trusted comment changed after signing: the global signature no longer matches.
  std::string changed_comment = good_file;
  changed_comment.replace(changed_comment.find("version:1.0.2"), 13, "version:1.0.3");

  struct Case {
    std::string name;
    std::string signature;
    std::optional<std::string> version;
    std::vector<std::uint8_t> data;
    std::string error;
  };
  std::vector<std::uint8_t> changed_byte = data_;
  changed_byte[3] ^= 0x01;
  const std::vector<Case> cases = {
      {"legacy", sign_file(key_, package_, "version:1.0.2", true), "1.0.2", data_,
       "Signatur im alten Format ohne Vorab-Hash wird nicht angenommen"},
      {"changed byte", good, "1.0.2", changed_byte, "Signatur passt nicht zum Paket"},
      {"other key", sign_file(other_, package_, "version:1.0.2"), "1.0.2", data_,
       "Signatur stammt von einem anderen Schlüssel"},
      {"other version", sign_file(key_, package_, "timestamp:1 version:1.0.3"), "1.0.2", data_,
       "Signatur gilt nicht für Version 1.0.2"},
      {"comment changed", base64(changed_comment), "1.0.3", data_, "signierter Kommentar der Signatur ist verändert"},
      {"not minisign", base64("just text\n"), "1.0.2", data_, "Signatur hat nicht das minisign-Format"},
      {"not base64", "@@@", "1.0.2", data_, "Signatur ist kein gültiges Base64"},
  };
  for (const auto& c : cases) {
    auto result = verify_signature(pubkey_, c.signature, c.data, c.version);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST_F(Signatures, VersionIsCheckedOnlyWhenRequired) {
  std::string signature = sign_file(key_, package_, "timestamp:1");
  EXPECT_TRUE(verify(signature, std::nullopt));
  EXPECT_FALSE(verify(signature, "1.0.2"));
}

}  // namespace
}  // namespace shell::updater
