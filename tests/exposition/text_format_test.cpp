#include "exposition/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exposition/float_text.h"

namespace corvane::exposition {
namespace {

TEST(FloatTextTest, ShortestRoundTripInGStyle) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1, "-1"},
      {0.5, "0.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100, "100"},
      {-123.456, "-123.456"},
      {999999, "999999"},
      {123456, "123456"},
      {1234567, "1.234567e+06"},
      {1e6, "1e+06"},
      {1700000000, "1.7e+09"},
      {1714389123, "1.714389123e+09"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {-1.5e-7, "-1.5e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    std::string out = "prefix ";
    AppendFloat(out, c.v);
    EXPECT_EQ(out, std::string("prefix ") + c.want);
  }
}

TEST(TextFormatTest, WritesFamiliesWithEscaping) {
  // Labels declared out of name order: they are written in name order.
  auto attr = NewDesc("", "", "pacemaker_node_attribute", "", {"value", "name"});
  std::vector<MetricFamily> families = {
      {"pacemaker_node_attribute",
       "Help with a back\\slash\nand a \"quote\".",
       {
           {attr, {"C:\\dir \"x\"\nnext", "path"}, 1},
           {attr, {"", "empty"}, 0.25},
       }},
      {"pacemaker_up", "", {{nullptr, {}, 1700000000}}},
  };
  EXPECT_EQ(EncodeText(families),
            "# HELP pacemaker_node_attribute Help with a back\\\\slash\\nand a \"quote\".\n"
            "# TYPE pacemaker_node_attribute gauge\n"
            "pacemaker_node_attribute{name=\"path\",value=\"C:\\\\dir \\\"x\\\"\\nnext\"} 1\n"
            "pacemaker_node_attribute{name=\"empty\",value=\"\"} 0.25\n"
            "# HELP pacemaker_up \n"
            "# TYPE pacemaker_up gauge\n"
            "pacemaker_up 1.7e+09\n");
}

TEST(TextFormatTest, EscapesWhereverTheCharacterStands) {
  // Long values are scanned eight bytes at a time: escapes at a word's
  // first and last byte, in a second word, in the tail and back to back.
  struct Case {
    std::string value;
    std::string want;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz"},
      {"\\bcdefgh", "\\\\bcdefgh"},
      {"abcdefg\"ijk", "abcdefg\\\"ijk"},
      {"abcdefghijklmno\n", "abcdefghijklmno\\n"},
      {"abcdefghijklmnopq\\r", "abcdefghijklmnopq\\\\r"},
      {"\n\n\"\"\\\\abcdefgh", "\\n\\n\\\"\\\"\\\\\\\\abcdefgh"},
      {std::string("abc\0defghij", 11), std::string("abc\0defghij", 11)},
      {"caf\xc3\xa9 \xc3\xa9t\xc3\xa9\\", "caf\xc3\xa9 \xc3\xa9t\xc3\xa9\\\\"},
  };
  auto desc = NewDesc("", "", "m", "", {"v"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(EncodeText({{"m", "", {{desc, {c.value}, 1}}}}),
              "# HELP m \n# TYPE m gauge\nm{v=\"" + c.want + "\"} 1\n");
  }
}

}  // namespace
}  // namespace corvane::exposition
