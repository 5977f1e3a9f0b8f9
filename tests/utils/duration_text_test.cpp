/*
 * Checks the compact text FormatDuration gives a nanosecond count, from zero through fractions up
 * to hours, and with a minus sign.
 */
#include "utils/duration_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::utils {
namespace {

TEST(DurationText, CompactForm) {
  using namespace std::chrono;
  struct Case {
    nanoseconds d;
    std::string want;
  };
  // Smaller units stay even at zero, so 60 seconds read 1m0s, and hours are never turned into
  // days.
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

}  // namespace
}  // namespace corvane::utils
