/*
 * Checks EncodeText by comparing its complete output with literal text, so line order, spacing,
 * escaping and number format are all fixed. A test builds metric families by hand from a name,
 * help text and samples, and the encoder turns them into HELP, TYPE and sample lines. A sample's
 * label values are matched by position with the names its descriptor declares.
 */
#include "exposition/text_format.h"

#include <gtest/gtest.h>

namespace corvane::exposition {
namespace {

TEST(TextFormatTest, WritesFamiliesWithEscaping) {
  // Labels declared out of name order: they are written in name order.
  auto attr = NewDesc("", "", "pacemaker_node_attribute", "", {"value", "name"});
  // Help text escapes backslash and newline but keeps quotes, while label values escape quotes
  // too. A sample without labels prints no braces and may have a null descriptor.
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

TEST(TextFormatTest, NamesACountersType) {
  auto desc = NewCounterDesc("", "", "sent_bytes_total", "Bytes.", {"link"});
  std::vector<MetricFamily> families = {
      {"sent_bytes_total", "Bytes.", {{desc, {"0"}, 12345}}, MetricType::Counter},
  };
  EXPECT_EQ(EncodeText(families),
            "# HELP sent_bytes_total Bytes.\n"
            "# TYPE sent_bytes_total counter\n"
            "sent_bytes_total{link=\"0\"} 12345\n");
}

TEST(TextFormatTest, EscapesWhereverTheCharacterStands) {
  // Long values are scanned eight bytes at a time: escapes at a word's
  // first and last byte, in a second word, in the tail and back to back.
  struct Case {
    // The quote in the third case is byte 7, the last of the first word; the newline in the fourth
    // is byte 15, the last of the second. The value holding a NUL needs its length of 11, or the
    // string would end after three bytes.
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
