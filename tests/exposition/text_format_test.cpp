/*
 * Compares the encoders' output byte for byte with literal text, so a change in spacing, order,
 * escaping or number form fails here. The tests build descriptors and families by hand and pass
 * them straight to the encoder. EncodeText and EncodeOpenMetrics return a whole body, while
 * AppendOpenMetricsFamily adds one family to a string the caller holds. A family is a name, a help
 * text, samples and a type, which is gauge when left out.
 */
#include "exposition/text_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::exposition {
namespace {

TEST(TextFormatTest, WritesFamiliesWithEscaping) {
  // Labels declared out of name order: they are written in name order.
  auto attr = NewDesc("", "", "pacemaker_node_attribute", "", {"value", "name"});
  // Label values follow the declared order, here value and then name, so "path" is the name
  // although it stands second. A sample with a null descriptor and no values is written without
  // braces. An empty help text still gets its HELP line, with the space after the name.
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
  // 12345 keeps its plain digits here; the same sample in the OpenMetrics test below becomes
  // 12345.0.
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
    // Counting from byte 0, the single escapes fall at 0, 7, 15 and 17, the last in the three-byte
    // tail of a 19-byte value. Then come six escapes in a row, a NUL byte, and UTF-8 bytes that
    // must pass unchanged. The NUL value is built with its length, 11, because a plain literal
    // would end after "abc".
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

// OpenMetrics writes the families as the text format does, with its own
// counter names, help escaping, float values and end line.
TEST(OpenMetricsFormatTest, WritesEachKindOfFamily) {
  auto attr = NewDesc("", "", "node_attribute", "", {"value", "name"});
  auto sent = NewCounterDesc("", "", "sent_bytes_total", "Bytes.", {"link"});
  auto legacy = std::make_shared<const Desc>("", "", "restarts", "Restarts.", std::vector<std::string>{},
                                             MetricType::Counter);
  struct Case {
    const char* name;
    MetricFamily family;
    // Negative zero is expected as 0.0, without its sign. 123456 has neither point nor exponent
    // and gains .0, while 1.7e+09 already has an exponent and does not.
    std::string want;
  } cases[] = {
      {"a counter's family is named without _total, its samples with it",
       {"sent_bytes_total", "Bytes.", {{sent, {"0"}, 12345}, {sent, {"1"}, 0}}, MetricType::Counter},
       "# HELP sent_bytes Bytes.\n"
       "# TYPE sent_bytes counter\n"
       "sent_bytes_total{link=\"0\"} 12345.0\n"
       "sent_bytes_total{link=\"1\"} 0.0\n"},
      {"a counter without _total is of unknown type",
       {"restarts", "Restarts.", {{legacy, {}, 3}}, MetricType::Counter},
       "# HELP restarts Restarts.\n# TYPE restarts unknown\nrestarts 3.0\n"},
      {"quotes are escaped in help texts too; labels in name order",
       {"node_attribute",
        "A \"quoted\" back\\slash\n",
        {{attr, {"C:\\x \"y\"\nz", "path"}, 1}}},
       "# HELP node_attribute A \\\"quoted\\\" back\\\\slash\\n\n"
       "# TYPE node_attribute gauge\n"
       "node_attribute{name=\"path\",value=\"C:\\\\x \\\"y\\\"\\nz\"} 1.0\n"},
      {"values: a float stays, an integer gains .0, exponents and specials stay",
       {"v",
        "",
        {{nullptr, {}, 0.25},
         {nullptr, {}, -2},
         {nullptr, {}, -0.0},
         {nullptr, {}, 1700000000},
         {nullptr, {}, 123456},
         {nullptr, {}, 1e-05},
         {nullptr, {}, std::numeric_limits<double>::infinity()},
         {nullptr, {}, -std::numeric_limits<double>::infinity()},
         {nullptr, {}, std::numeric_limits<double>::quiet_NaN()}}},
       "# HELP v \n# TYPE v gauge\n"
       "v 0.25\nv -2.0\nv 0.0\nv 1.7e+09\nv 123456.0\nv 1e-05\nv +Inf\nv -Inf\nv NaN\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The function appends, so a string shared between cases would carry earlier families into the
    // comparison.
    std::string out;
    AppendOpenMetricsFamily(out, c.family);
    EXPECT_EQ(out, c.want);
  }
}

TEST(OpenMetricsFormatTest, EndsTheBody) {
  // The end line is written even with no families, and only once after several.
  EXPECT_EQ(EncodeOpenMetrics({}), "# EOF\n");
  EXPECT_EQ(EncodeOpenMetrics({{"up", "Up.", {{nullptr, {}, 1}}}, {"x", "X.", {{nullptr, {}, 2}}}}),
            "# HELP up Up.\n# TYPE up gauge\nup 1.0\n# HELP x X.\n# TYPE x gauge\nx 2.0\n# EOF\n");
}

}  // namespace
}  // namespace corvane::exposition
