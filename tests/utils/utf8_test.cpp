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

}  // namespace
}  // namespace corvane::utils
