/*
 * Checks the shortest text that reads back as the same double, through both AppendFloat, which
 * extends a string, and FormatFloat, which fills a caller's buffer. The two NegativeZero modes may
 * differ for -0.0 alone.
 */
#include "utils/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace corvane::utils {
namespace {

// The rows sit on both sides of each switch to an exponent: 999999 stays plain and 1e6 becomes
// 1e+06, 0.0001 stays plain and 0.00001 becomes 1e-05.
TEST(FloatText, ShortestRoundTripInGStyle) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-1, "-1"},
      {-2, "-2"},
      {0.1, "0.1"},
      {0.5, "0.5"},
      {1.5, "1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100, "100"},
      {123.456, "123.456"},
      {-123.456, "-123.456"},
      {100000, "100000"},
      {123456, "123456"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {1700000000, "1.7e+09"},
      {1709626026, "1.709626026e+09"},
      {1714389123, "1.714389123e+09"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {-1.5e-7, "-1.5e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    for (auto zero : {NegativeZero::AsZero, NegativeZero::Signed}) {
      // Text already in the string must survive, which shows that the number is appended.
      std::string out = "prefix ";
      AppendFloat(out, c.v, zero);
      EXPECT_EQ(out, std::string("prefix ") + c.want);
    }
  }
}

// The exposition writes both zeros alike; the log formats keep the sign.
TEST(FloatText, NegativeZeroAsAsked) {
  char buf[kMaxFloatText];
  // The extent of the text comes from FormatFloat's result, so nothing here relies on a
  // terminating NUL in buf.
  EXPECT_EQ(std::string(buf, FormatFloat(buf, -0.0, NegativeZero::AsZero)), "0");
  EXPECT_EQ(std::string(buf, FormatFloat(buf, -0.0, NegativeZero::Signed)), "-0");
  EXPECT_EQ(std::string(buf, FormatFloat(buf, 0.0, NegativeZero::Signed)), "0");
}

}  // namespace
}  // namespace corvane::utils
