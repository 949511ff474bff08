// The URL Standard's public conformance data, as far as it concerns parsing
// without a base URL.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/url/url.hpp"

namespace {

using nlohmann::json;

// Cases that may not pass, each with the reason; they still run and are
// reported. ICU 72 (Debian 12) carries the IDNA mapping table of Unicode 15.0;
// these need the table of Unicode 15.1, which lifted the IDNA2003 exclusions
// and maps U+1E9E to U+00DF. WebKit on the same ICU answers as we do.
const std::string NEEDS_UNICODE_15_1 = "needs the IDNA mapping table of Unicode 15.1 (ICU 74 or later)";
const std::map<std::string, std::string> KNOWN_FAILURES = {
    {"look\u180Eout.net", NEEDS_UNICODE_15_1},  // ignored since 15.1, disallowed before
    {"look\u206Bout.net", NEEDS_UNICODE_15_1},  // ignored since 15.1, disallowed before
    {"\u04C0.com", NEEDS_UNICODE_15_1},         // mapped to U+04CF since 15.1
    {"\U0002F868.com", NEEDS_UNICODE_15_1},     // mapped to U+36FC since 15.1
    {"\u2183.com", NEEDS_UNICODE_15_1},         // mapped to U+2184 since 15.1
    {"\u1E9E.com", NEEDS_UNICODE_15_1},         // "ss" before 15.1
    {"\u1E9E.foo.com", NEEDS_UNICODE_15_1},
};

std::optional<json> load(const std::string& name) {
  std::filesystem::path file = std::filesystem::path(KORVELLA_SHARED_TESTDATA) / "wpt" / name;
  std::ifstream in(file);
  if (!in) return std::nullopt;
  return json::parse(in);
}

// Empty when the parse matches the case, else what differs.
std::string mismatch(const json& entry) {
  std::string error;
  auto url = shell::url::parse(entry.at("input").get<std::string>(), error);
  if (entry.value("failure", false)) return url ? "parsed as " + url->href() + " but should fail" : "";
  if (!url) return "failed with \"" + error + "\"";
  if (error.size() > 0) return "error text set on success: " + error;
  const std::pair<const char*, std::string> actual[] = {
      {"href", url->href()},         {"origin", url->origin()},     {"protocol", url->protocol()},
      {"username", url->username()}, {"password", url->password()}, {"host", url->host()},
      {"hostname", url->hostname()}, {"port", url->port()},         {"pathname", url->pathname()},
      {"search", url->search()},     {"hash", url->hash()}};
  std::string out;
  for (const auto& [key, value] : actual) {
    if (!entry.contains(key)) continue;
    auto expected = entry.at(key).get<std::string>();
    if (value != expected) out += std::string(key) + " is \"" + value + "\", want \"" + expected + "\"; ";
  }
  return out;
}

struct Tally {
  int ran = 0;
  int passed = 0;
  void record(const std::string& input, const std::string& problem) {
    ++ran;
    if (problem.empty()) {
      ++passed;
    } else if (auto known = KNOWN_FAILURES.find(input); known != KNOWN_FAILURES.end()) {
      std::cout << "known failure " << json(input).dump() << ": " << known->second << "\n";
    } else {
      ADD_FAILURE() << json(input).dump() << ": " << problem;
    }
  }
};

TEST(UrlConformance, UrlTestDataWithoutBase) {
  auto data = load("urltestdata.json");
  if (!data) GTEST_SKIP() << "urltestdata.json not found under " << KORVELLA_SHARED_TESTDATA;
  Tally tally;
  for (const auto& entry : *data) {
    if (!entry.is_object() || !entry.value("base", json()).is_null()) continue;
    tally.record(entry.at("input").get<std::string>(), mismatch(entry));
  }
  std::cout << "urltestdata.json: " << tally.ran << " cases without a base ran, " << tally.passed << " passed\n";
  EXPECT_GT(tally.ran, 0);
}

// The host of "https://<input>/x", and domain_to_ascii on its own.
std::string toascii_mismatch(const json& entry) {
  auto input = entry.at("input").get<std::string>();
  std::optional<std::string> expected;
  if (!entry.at("output").is_null()) expected = entry.at("output").get<std::string>();
  std::string error;
  auto url = shell::url::parse("https://" + input + "/x", error);
  auto ascii = shell::url::domain_to_ascii(input);
  std::string out;
  if (!expected) {
    if (url) out += "URL parsed with host \"" + url->host() + "\" but should fail; ";
    if (ascii) out += "domain_to_ascii gave \"" + *ascii + "\" but should fail; ";
    return out;
  }
  if (!url) {
    out += "URL failed with \"" + error + "\"; ";
  } else if (url->host() != *expected || url->hostname() != *expected || url->pathname() != "/x" ||
             url->href() != "https://" + *expected + "/x") {
    out += "URL gave " + url->href() + "; ";
  }
  if (ascii != expected) out += "domain_to_ascii gave \"" + ascii.value_or("(failure)") + "\"; ";
  return out;
}

TEST(UrlConformance, ToAscii) {
  auto data = load("toascii.json");
  if (!data) GTEST_SKIP() << "toascii.json not found under " << KORVELLA_SHARED_TESTDATA;
  Tally tally;
  for (const auto& entry : *data) {
    if (!entry.is_object()) continue;
    tally.record(entry.at("input").get<std::string>(), toascii_mismatch(entry));
  }
  std::cout << "toascii.json: " << tally.ran << " cases ran, " << tally.passed << " passed\n";
  EXPECT_GT(tally.ran, 0);
}

}  // namespace
