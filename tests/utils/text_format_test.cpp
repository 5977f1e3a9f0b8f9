/*
 * Checks the text forms of floats, durations and UTC times offered by one header. Each test
 * compares exact strings, so a change in digits, units or trimming shows up at once.
 */
#include "utils/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::utils {
namespace {

// An exponent appears from 1e6 upwards and at 0.00001, while 999999 and 0.0001 stay plain. As many
// digits are kept as the value needs to read back: 0.30000000000000004 must not shrink to 0.3.
TEST(TextFormatTest, FloatsShortestWithExponentOutsideSixDigits) {
  struct Case {
    double v;
    std::string want;
  };
  std::vector<Case> cases = {
      {0, "0"},
      {1, "1"},
      {-2, "-2"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {100000, "100000"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {1709626026, "1.709626026e+09"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {123.456, "123.456"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.v), c.want) << c.want;
}

// Fractions go with the largest unit below a minute, as in 1.5ms, while from a minute up whole
// units are strung together, as in 1m30s.
TEST(TextFormatTest, Durations) {
  using namespace std::chrono;
  struct Case {
    nanoseconds d;
    std::string want;
  };
  std::vector<Case> cases = {
      {nanoseconds(0), "0s"},
      {nanoseconds(1), "1ns"},
      {microseconds(100), "100\xC2\xB5s"},
      {microseconds(1500), "1.5ms"},
      {seconds(1), "1s"},
      {milliseconds(1500), "1.5s"},
      {seconds(60), "1m0s"},
      {seconds(90), "1m30s"},
      {hours(168), "168h0m0s"},
      {seconds(-30), "-30s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.want;
}

TEST(TextFormatTest, Rfc3339UtcTrimsFraction) {
  using namespace std::chrono;
  // The base is a whole second, so any fraction in the texts below comes from the nanoseconds
  // added.
  system_clock::time_point base(seconds(1709626026));
  EXPECT_EQ(FormatRFC3339NanoUTC(base), "2024-03-05T08:07:06Z");
  EXPECT_EQ(FormatRFC3339NanoUTC(base + nanoseconds(500000000)), "2024-03-05T08:07:06.5Z");
  EXPECT_EQ(FormatRFC3339NanoUTC(base + nanoseconds(123456789)), "2024-03-05T08:07:06.123456789Z");
}

}  // namespace
}  // namespace corvane::utils
