/*
 * Checks that a UTC time is written with only the fraction digits it needs: none for a whole
 * second, .5 for 500000000 nanoseconds, and nine digits for 123456789.
 */
#include "utils/time_text.h"

#include <gtest/gtest.h>

namespace corvane::utils {
namespace {

TEST(TimeText, Rfc3339UtcTrimsFraction) {
  using namespace std::chrono;
  system_clock::time_point base(seconds(1709626026));
  EXPECT_EQ(FormatRFC3339NanoUTC(base), "2024-03-05T08:07:06Z");
  EXPECT_EQ(FormatRFC3339NanoUTC(base + nanoseconds(500000000)), "2024-03-05T08:07:06.5Z");
  EXPECT_EQ(FormatRFC3339NanoUTC(base + nanoseconds(123456789)), "2024-03-05T08:07:06.123456789Z");
}

}  // namespace
}  // namespace corvane::utils
