/*
 * Checks the reading of duration texts into nanoseconds and their printing, with tables of cases
 * for accepted forms, range limits, exact error texts and the round trip between the two. Each
 * table is walked in a loop that names the current text in a failure, and the cases share no
 * state. The expected errors are compared whole, so a change of wording fails here even when the
 * same texts are still rejected.
 */
#include "config/duration.h"

#include <gtest/gtest.h>

#include <limits>

#include "utils/duration_text.h"

namespace corvane::config {
namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

// A bare zero needs no unit, with or without a sign. Digits finer than a nanosecond are cut off,
// so "1.0000000001s" is exactly 1s. Both micro sign (U+00B5) and Greek mu (U+03BC) are accepted
// before the "s".
TEST(ParseDuration, AcceptedForms) {
  const struct {
    const char* text;
    nanoseconds want;
  } cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"0s", 0ns},
      {"1s", 1s},
      {"1m", 1min},
      {"1m30s", 90s},
      {"168h", 168h},
      {"1.5h", 90min},
      {".5s", 500ms},
      {"1.s", 1s},
      {"-1m", -1min},
      {"+5s", 5s},
      {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns},
      {"3\xc2\xb5s", 3us},
      {"3\xce\xbcs", 3us},
      {"0.000000001s", 1ns},
      {"1.0000000001s", 1s},
      {"0.12345678901234567890123s", 123456789ns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = ParseDuration(c.text);
    EXPECT_FALSE(got.err) << got.err.text();
    EXPECT_EQ(got.value, c.want);
  }
}

// The negative side reaches one nanosecond further than the positive, so the minimum cannot be had
// by negating a parsed positive value.
TEST(ParseDuration, LimitsOfTheRange) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(ParseDuration("9223372036854775807ns").value.count(), max);
  EXPECT_EQ(ParseDuration("2562047h47m16.854775807s").value.count(), max);
  EXPECT_EQ(ParseDuration("-9223372036854775808ns").value.count(), min);
  // The first and third are one nanosecond too large; the last overflows 64 bits in its number
  // alone, before any unit is applied.
  for (const char* text : {"9223372036854775808ns", "2562048h", "2562047h47m16.854775808s", "99999999999999999999s"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseDuration(text).err.text(), "time: invalid duration \"" + std::string(text) + "\"");
  }
}

// A unit runs up to the next digit or dot: "1s " has the unit "s ", "1e3s" has "e", and "1..5s"
// has none at all.
TEST(ParseDuration, RejectedFormsNameTheText) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"abc", "time: invalid duration \"abc\""},
      {"-", "time: invalid duration \"-\""},
      {".", "time: invalid duration \".\""},
      {"s", "time: invalid duration \"s\""},
      {"1", "time: invalid duration \"1\": missing unit"},
      {"00", "time: invalid duration \"00\": missing unit"},
      {"1s2", "time: invalid duration \"1s2\": missing unit"},
      {"1x", "time: invalid duration \"1x\": unknown unit \"x\""},
      {"1s ", "time: invalid duration \"1s \": unknown unit \"s \""},
      {"1S", "time: invalid duration \"1S\": unknown unit \"S\""},
      {"1..5s", "time: invalid duration \"1..5s\": missing unit"},
      {"--1s", "time: invalid duration \"--1s\""},
      {"1e3s", "time: invalid duration \"1e3s\": unknown unit \"e\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = ParseDuration(c.text);
    EXPECT_EQ(got.err.text(), c.error);
    // A failure yields zero even when a valid part came first, as in "1s2".
    EXPECT_EQ(got.value, nanoseconds{0});
  }
}

// Durations printed in logs read back as the same value.
TEST(FormatDuration, ReadsBackThroughParseDuration) {
  const struct {
    nanoseconds value;
    const char* text;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {1500ns, "1.5\xc2\xb5s"},
      {100ms, "100ms"},
      {1500ms, "1.5s"},
      {1min, "1m0s"},
      {90min, "1h30m0s"},
      {168h, "168h0m0s"},
      {-1500ms, "-1.5s"},
      {nanoseconds{std::numeric_limits<std::int64_t>::max()}, "2562047h47m16.854775807s"},
      {nanoseconds{std::numeric_limits<std::int64_t>::min()}, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The exact text is checked as well as the way back, since a different spelling could parse to
    // the same value.
    EXPECT_EQ(utils::FormatDuration(c.value), c.text);
    const auto back = ParseDuration(utils::FormatDuration(c.value));
    EXPECT_FALSE(back.err) << back.err.text();
    EXPECT_EQ(back.value, c.value);
  }
}

}  // namespace
}  // namespace corvane::config
