#include "utils/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::utils {
namespace {

TEST(Utf8, DecodesTheFirstCharacter) {
  struct Case {
    std::string text;
    char32_t code;
    std::size_t size;  // 0: not a well-formed start
  } cases[] = {
      {"A", U'A', 1},
      {std::string("\0x", 2), 0, 1},
      {"\xc3\xa9tude", U'\u00e9', 2},
      {"\xe2\x82\xac", U'\u20ac', 3},
      {"\xe2\x80\xa8", U'\u2028', 3},
      {"\xf0\x9f\x98\x80", U'\U0001F600', 4},
      {"\xf4\x8f\xbf\xbf", U'\U0010FFFF', 4},
      {"\x80", 0, 0},              // lone continuation
      {"\xc3", 0, 0},              // truncated
      {"\xc3(", 0, 0},             // bad continuation
      {"\xc0\xaf", 0, 0},          // overlong
      {"\xed\xa0\x80", 0, 0},      // surrogate
      {"\xf4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xff", 0, 0},
  };
  for (const auto& c : cases) {
    const Utf8Char got = DecodeUtf8(c.text);
    EXPECT_EQ(got.size, c.size) << c.text;
    if (c.size != 0) {
      EXPECT_EQ(got.code, c.code) << c.text;
    }
  }
}

TEST(Utf8, ValidatesWholeTexts) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},  // 2, 3 and 4 byte forms
      {"\xf4\x8f\xbf\xbf", true},                           // U+10FFFF
      {std::string("nul\0inside", 10), true},
      {"\xff", false},
      {"\xc3", false},              // truncated
      {"\xe2\x82", false},          // truncated
      {"\x80", false},              // lone continuation
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong '/'
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xc3\x28", false},          // bad continuation
      // ASCII is skipped eight bytes at a time: faults after and across words.
      {"abcdefghijklmnop\xff", false},
      {"abcdefg\xc3\xa9hijklmnop", true},
      {"abcdefg\xc3hijklmnop", false},
      {"abcdefghijklmno\xe2\x82", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidUtf8(c.text), c.valid) << ::testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace corvane::utils
