/*
 * Tests the UTF-8 decoding, validation, repair and encoding helpers of shell::text, and its
 * Unicode and byte trimming, each with a table of inputs and expected results. Every input is
 * first placed in an ExactCopy, so any read past its end hits the sanitizer instead of a
 * std::string's terminator or spare capacity. The tables stress boundaries of each sequence
 * length, overlong forms, surrogates, values above the highest code point and sequences cut off by
 * the end. The encoder is also checked against the decoder by decoding what it wrote.
 */
#include "shell/text/text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace shell::text {
namespace {

// An exactly sized copy on the heap, so that a read past its end is caught
// by the address sanitizer.
class ExactCopy {
 public:
  // make_unique<char[]>(0) still gives a pointer, and memcpy is skipped for empty text because its
  // data() may be null.
  explicit ExactCopy(std::string_view text) : bytes_(std::make_unique<char[]>(text.size())), size_(text.size()) {
    if (size_ > 0) std::memcpy(bytes_.get(), text.data(), size_);
  }
  [[nodiscard]] std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// For a flaw the code is 0, and length counts the lead plus the continuation bytes accepted before
// the offending byte.
TEST(DecodeUtf8, ReadsOneSequenceStrictly) {
  struct Case {
    std::string bytes;
    char32_t code;
    std::size_t length;  // of the sequence, or of the flaw
    bool well_formed;
  };
  // The well-formed rows sit at the edges of each length and around the surrogate block;
  // "\xE2\x80(" gives length 2 because E2 leads, 80 fits and ( is not a continuation byte.
  const std::vector<Case> cases = {
      {"", 0, 0, false},
      {std::string(1, '\0'), 0, 1, true},
      {"ab", 'a', 1, true},
      {"\x7F", 0x7F, 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xC3\xA4x", 0xE4, 2, true},
      {"\xDF\xBF", 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0x800, 3, true},
      {"\xE2\x80\xA6", 0x2026, 3, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},
      {"\xEE\x80\x80", 0xE000, 3, true},
      {"\xEF\xBF\xBF", 0xFFFF, 3, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      // Bytes that lead nothing.
      {"\x80", 0, 1, false},
      {"\xBF\x80", 0, 1, false},
      {"\xC0\xAF", 0, 1, false},  // overlong "/"
      {"\xC1\xBF", 0, 1, false},
      {"\xF5\x80\x80\x80", 0, 1, false},
      {"\xFF", 0, 1, false},
      // A flaw takes the lead and the bytes that fitted; the offending byte
      // is not part of it.
      {"\xE0\x80\xAF", 0, 1, false},      // overlong
      {"\xF0\x80\x80\xAF", 0, 1, false},  // overlong
      {"\xED\xA0\x80", 0, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0, 1, false},  // above U+10FFFF
      {"\xC3(", 0, 1, false},
      {"\xE2\x80(", 0, 2, false},
      {"\xF0\x9F\x98(", 0, 3, false},
      // Cut off by the end.
      {"\xC3", 0, 1, false},
      {"\xE2\x80", 0, 2, false},
      {"\xF0\x9F\x98", 0, 3, false},
  };
  // PrintToString escapes the bytes, so a failure names the case even when its bytes do not print.
  for (const auto& c : cases) {
    ExactCopy copy(c.bytes);
    auto got = decode_utf8(copy.view());
    EXPECT_EQ(got.code, c.code) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.well_formed, c.well_formed) << testing::PrintToString(c.bytes);
  }
}

// Longer inputs put a flaw after runs of ASCII of different lengths and in the last bytes, so
// validation must look at every byte to the end.
TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  for (std::string good : {"", "abc", "\xc3\xa4", "\xe2\x80\xa6", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf",
                           "a\xc3\xa4\xe2\x80\xa6\xf0\x9f\x98\x80z", "0123456789abcdef", "0123456\xc3\xa4 und mehr"})
    EXPECT_TRUE(is_valid_utf8(ExactCopy(good).view())) << testing::PrintToString(good);
  // A lone lead and a sequence cut off by the end both count as invalid, as in "\xc3" and
  // "01234567abcdefg\xe2\x80".
  for (std::string bad : {"\xff", "\x80", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf", "\xed\xa0\x80",
                          "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x80", "a\xc3(b", "\xef\xbb\xbf\xff",
                          "01234567\xff", "0123456789abcdef\x80", "01234567abcdefg\xe2\x80"})
    EXPECT_FALSE(is_valid_utf8(ExactCopy(bad).view())) << testing::PrintToString(bad);
}

// Each flaw, measured as decode_utf8 measures it, becomes one R; in "\xE2\x80\xE2\x80\xA6" the
// first two bytes are one flaw, and the second E2 starts a complete sequence that is kept.
TEST(ToValidUtf8, EachFlawBecomesOneReplacementCharacter) {
  const std::string R = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"B\xC3\xBC" "cher", "B\xC3\xBC" "cher"},
      {"\xFF\xC3", R + R},
      {"a\xE2\x80(b", "a" + R + "(b"},        // a cut sequence is one flaw
      {"\xF0\x9F\x98", R},                    // and so is one cut off by the end
      {"\xED\xA0\x80", R + R + R},            // a surrogate's bytes are three
      {"\xC0\xAF", R + R},                    // so are an overlong form's
      {"\xF4\x90\x80\x80", R + R + R + R},
      {"\xE2\x80\xE2\x80\xA6", R + "\xE2\x80\xA6"},  // the offending byte starts over
  };
  for (const auto& [bytes, expected] : cases)
    EXPECT_EQ(to_valid_utf8(ExactCopy(bytes).view()), expected) << testing::PrintToString(bytes);
}

// Surrogate code points still get their three-byte form, which decode_utf8 then reports as not
// well formed; every other value decodes back to itself.
TEST(AppendUtf8, EncodesEveryLengthAndKeepsSurrogatesInTheirThreeByteForm) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {0x00, std::string(1, '\0')}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0xD800, "\xED\xA0\x80"}, {0xDFFF, "\xED\xBF\xBF"},
  };
  for (const auto& [code, expected] : cases) {
    // Starting from "x" shows the bytes are appended to out rather than replacing it.
    std::string out = "x";
    append_utf8(out, code);
    EXPECT_EQ(out, "x" + expected) << std::hex << static_cast<std::uint32_t>(code);
    // substr(1) skips the leading x before decoding.
    auto back = decode_utf8(std::string_view(out).substr(1));
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    EXPECT_EQ(back.well_formed, !surrogate);
    if (!surrogate) {
      EXPECT_EQ(back.code, code);
    }
  }
}

// Only the top bits count: continuation bytes 80 to BF give 1, and F8 to FF give 4 although no
// valid sequence starts with them.
TEST(AnnouncedLength, ComesFromTheHighBitsAlone) {
  const std::vector<std::pair<unsigned char, std::size_t>> cases = {
      {0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
      {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF8, 4}, {0xFF, 4},
  };
  for (const auto& [lead, length] : cases) EXPECT_EQ(announced_length(lead), length) << static_cast<int>(lead);
}

// Ranges such as U+2000 to U+200A are checked at both ends and in the middle.
TEST(IsWhiteSpace, HoldsTheUnicodeWhiteSpacePropertyExactly) {
  const std::vector<char32_t> white = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                                       0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Neighbours, and characters that only look blank.
  const std::vector<char32_t> not_white = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x180E, 0x1FFF,
                                           0x200B, 0x200C, 0x200D, 0x2027, 0x202A, 0x2060, 0x2FFF, 0x3001, 0xFEFF};
  for (char32_t c : not_white) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
}

// Trims whole code points, so multi-byte white space such as U+00A0 or U+3000 goes, while U+200B
// and U+FEFF stay.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {"\u00e4", "\u00e4"},
      {" \t\r\n\v\f x y \u00a0\u2003\u3000\u0085", "x y"},
      {"\u2028https://a.example/pfad/\u205F", "https://a.example/pfad/"},
      {"\u1680\u202F\u2029", ""},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not white space
      {"\ufeffx", "\ufeffx"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(trim_white_space(ExactCopy(text).view()), expected) << text;
}

// A flaw counts as not white, so trimming stops at it on either side; "\xe2\x85" stays because its
// 85 ends a cut sequence and is not U+0085, while "\xc2\x85 " trims to empty.
TEST(TrimWhiteSpace, TextThatIsNotUtf8IsTrimmedUpToItsFirstFlawAndReadWithinItsBounds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xe2\x80", "\xe2\x80"},  // ends inside a sequence
      {" \xe2", "\xe2"},
      {" \xf0\x9f\x98", "\xf0\x9f\x98"},
      {"x\xc2", "x\xc2"},
      {"\xe2\x85", "\xe2\x85"},      // cut short, not U+0085
      {"\xc2\x85 ", ""},             // U+0085 itself
      {"\x85\x85 x", "\x85\x85 x"},  // continuation bytes without a lead
      {"x \x85", "x \x85"},          // a stray one after a space
      {"x\xc2\x85\x80", "x\xc2\x85\x80"},
      {"x \x80\x80\x80\x80", "x \x80\x80\x80\x80"},
      {"\xc0\xa0x", "\xc0\xa0x"},  // an overlong space
      {"x\xc0\xa0", "x\xc0\xa0"},
      {"\xe0\x80\xa0x", "\xe0\x80\xa0x"},
      {" \xff \xff ", "\xff \xff"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(trim_white_space(ExactCopy(text).view()), expected) << testing::PrintToString(text);
}

// Any byte of set is removed at either end, none inside; an empty set removes nothing.
TEST(Trim, RemovesTheGivenBytesAtBothEnds) {
  struct Case {
    std::string text;
    std::string_view set;
    std::string expected;
  };
  // The rows with NUL bytes are built with explicit lengths, so the NULs count both as text and as
  // members of the set.
  const std::vector<Case> cases = {
      {"", C_SPACE, ""},
      {" \t\n\v\f\r", C_SPACE, ""},
      {"\v a b\f", C_SPACE, "a b"},
      {"\v a b\f", " \t\n\f\r", "\v a b"},
      {" \t\r\n42 \r\n", " \t\r\n", "42"},
      {"\xC2\xA0x\xC2\xA0", C_SPACE, "\xC2\xA0x\xC2\xA0"},  // bytes, not characters
      {std::string("\0\x1F x \0", 6), std::string_view("\0\x1F ", 3), "x"},
      {"xx", "", "xx"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(ExactCopy(c.text).view(), c.set), c.expected) << c.text;
}

}  // namespace
}  // namespace shell::text
