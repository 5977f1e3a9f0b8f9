#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "collectors/crm_mon/decode_time.h"
#include "scoped_tz.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace std::chrono;
using testing::ScopedTZ;

sys_seconds utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

struct Accepted {
  std::string text;
  sys_seconds want;
};

TEST(ParseCrmMonTime, AcceptsTheToolLayoutOnAUtcHost) {
  ScopedTZ tz("UTC0");
  const Accepted cases[] = {
      {"Tue Mar  5 08:07:06 2024", utc(2024, 3, 5, 8, 7, 6)},     // day padded with a space, as the tool prints it
      {"Tue Mar 5 08:07:06 2024", utc(2024, 3, 5, 8, 7, 6)},
      {"Tue   Mar 05   8:07:06    2024", utc(2024, 3, 5, 8, 7, 6)},
      {"Sun Mar  5 08:07:06 2024", utc(2024, 3, 5, 8, 7, 6)},     // weekday is not checked against the date
      {"Thu Feb 29 23:59:59 2024", utc(2024, 2, 29, 23, 59, 59)},  // leap day
      {"Tue Feb 29 00:00:00 2000", utc(2000, 2, 29, 0, 0, 0)},     // divisible by 400
      {"Thu Jan  1 00:00:00 1970", utc(1970, 1, 1, 0, 0, 0)},
      {"Wed Dec 31 23:59:59 1969", utc(1969, 12, 31, 23, 59, 59)},
      {"Sat Jan  1 00:00:00 2200", utc(2200, 1, 1, 0, 0, 0)},
      // Far years: nanosecond time points would end in 2262.
      {"Fri Dec 31 23:59:59 9999", utc(9999, 12, 31, 23, 59, 59)},
      {"Sat Jan  1 00:00:00 2263", utc(2263, 1, 1, 0, 0, 0)},
      {"Mon Jan  1 00:00:00 1000", utc(1000, 1, 1, 0, 0, 0)},
      {"Mon Jan  1 00:00:00 0001", utc(1, 1, 1, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    auto [got, err] = parseCrmMonTime(c.text);
    EXPECT_FALSE(err) << c.text << ": " << err.text();
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(ParseCrmMonTime, RejectsAnythingElse) {
  ScopedTZ tz("UTC0");
  const std::string cases[] = {
      "",
      "2024-03-05T08:07:06Z",
      "2024-03-05 08:07:06",
      "Tue Mar  5 08:07:06 2024 UTC",
      "Tue Mar  5 08:07:06 2024 ",
      " Tue Mar  5 08:07:06 2024",
      "Tue Mar  5 08:07:06 2024\n",
      "Tue\tMar  5 08:07:06 2024",
      "Tue Mar  5 08:07:06",
      "Tue Mar  5 08:07 2024",
      "Mar  5 08:07:06 2024",
      "Tuesday Mar  5 08:07:06 2024",
      "tue Mar  5 08:07:06 2024",
      "Tux Mar  5 08:07:06 2024",
      "Tue March  5 08:07:06 2024",
      "Tue Mrz  5 08:07:06 2024",
      "Tue Mar 32 08:07:06 2024",
      "Tue Mar  0 08:07:06 2024",
      "Tue Mar 005 08:07:06 2024",
      "Tue Apr 31 08:07:06 2024",
      "Thu Feb 30 08:07:06 2024",
      "Wed Feb 29 08:07:06 2023",
      "Mon Feb 29 08:07:06 1900",  // divisible by 100, not by 400
      "Tue Mar  5 24:00:00 2024",
      "Tue Mar  5 123:07:06 2024",
      "Tue Mar  5 08:60:06 2024",
      "Tue Mar  5 08:07:60 2024",
      "Tue Mar  5 08:7:06 2024",
      "Tue Mar  5 08:07:6 2024",
      "Tue Mar  5 08-07-06 2024",
      "Tue Mar  5 08:07:06 24",
      "Tue Mar  5 08:07:06 20245",
      "Tue Mar  5 08:07:06 -024",
      "Fri Dec 31 12:30:00 10000",
  };
  for (const auto& text : cases) {
    auto [got, err] = parseCrmMonTime(text);
    EXPECT_TRUE(err) << "accepted \"" << text << "\"";
    if (err) {
      EXPECT_NE(err.text().find(text), std::string::npos) << err.text();
    }
  }
}

// The tool prints the host's local time, so the text is read in this
// process's zone, daylight saving included.
TEST(ParseCrmMonTime, ReadsTheTextInTheLocalTimeZone) {
  const bool haveTzdata = ::access("/usr/share/zoneinfo/America/New_York", R_OK) == 0;
  ScopedTZ tz(haveTzdata ? "America/New_York" : "EST5EDT,M3.2.0,M11.1.0");
  struct Case {
    std::string text;
    sys_seconds want;
  } cases[] = {
      {"Tue Mar  5 08:07:06 2024", utc(2024, 3, 5, 13, 7, 6)},   // standard time, UTC-5
      {"Mon Jul 15 08:07:06 2024", utc(2024, 7, 15, 12, 7, 6)},  // daylight time, UTC-4
      {"Sun Dec 31 22:00:00 2023", utc(2024, 1, 1, 3, 0, 0)},    // crosses the year in UTC
  };
  for (const auto& c : cases) {
    auto [got, err] = parseCrmMonTime(c.text);
    EXPECT_FALSE(err) << c.text << ": " << err.text();
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(ParseCrmMonTime, ZoneEastOfUtc) {
  ScopedTZ tz("XXX-3");  // UTC+3, no tzdata needed
  auto [got, err] = parseCrmMonTime("Tue Mar  5 01:00:00 2024");
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(got, utc(2024, 3, 4, 22, 0, 0));
}

// Fence completion times carry their offset, so the local zone plays no part.
TEST(ParseFenceTime, ReadsThe21AndThe30Forms) {
  ScopedTZ tz("XXX-3");
  struct Case {
    std::string text;
    FenceTime want;
  } cases[] = {
      {"2027-01-04 06:21:52Z", utc(2027, 1, 4, 6, 21, 52)},                       // 2.1 on a UTC host
      {"2027-01-04 07:21:52 +01:00", utc(2027, 1, 4, 6, 21, 52)},                 // 2.1 east of UTC
      {"2027-01-04 01:51:52 -04:30", utc(2027, 1, 4, 6, 21, 52)},                 // 2.1 west of UTC
      {"2027-01-04 06:21:52.043911Z", utc(2027, 1, 4, 6, 21, 52) + 43911us},      // 3.0 on a UTC host
      {"2027-01-04 07:21:52.000001 +01:00", utc(2027, 1, 4, 6, 21, 52) + 1us},    // 3.0 east of UTC
      {"2027-01-03 23:59:59.999999 -06:00", utc(2027, 1, 4, 5, 59, 59) + 999999us},  // crosses the day
      {"2028-02-29 00:00:00Z", utc(2028, 2, 29, 0, 0, 0)},                         // leap day
      {"1970-01-01 00:00:00.000000Z", utc(1970, 1, 1, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    auto [got, err] = parseFenceTime(c.text);
    EXPECT_FALSE(err) << c.text << ": " << err.text();
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(ParseFenceTime, RejectsEveryOtherForm) {
  const std::string cases[] = {
      "",
      "2027-01-04 06:21:52",             // no zone: the time is not known
      "2027-01-04T06:21:52Z",            // ISO 8601's T
      "2027-01-04  06:21:52Z",
      "2027-01-04 06:21:52 Z",
      "2027-01-04 06:21:52+01:00",       // the tool puts a space before the sign
      "2027-01-04 06:21:52 +0100",
      "2027-01-04 06:21:52 +01",
      "2027-01-04 06:21:52.04Z",         // the tool prints six digits
      "2027-01-04 06:21:52.0439110Z",
      "2027-01-04 06:21:52.Z",
      "2027-1-04 06:21:52Z",
      "27-01-04 06:21:52Z",
      "12027-01-04 06:21:52Z",
      "2027-01-04 6:21:52Z",
      "2027-01-04 06:21:52Zx",
      "2027-01-04 06:21:52Z ",
      " 2027-01-04 06:21:52Z",
      "2027-13-04 06:21:52Z",
      "2027-00-04 06:21:52Z",
      "2027-02-29 06:21:52Z",            // no leap year
      "2027-01-32 06:21:52Z",
      "2027-01-04 24:00:00Z",
      "2027-01-04 06:60:00Z",
      "2027-01-04 06:21:60Z",
      "2027-01-04 06:21:52 +24:00",
      "2027-01-04 06:21:52 +01:60",
      "Mon Jan  4 06:21:52 2027",        // the summary's layout is not a fence time
  };
  for (const auto& text : cases) {
    auto [got, err] = parseFenceTime(text);
    EXPECT_TRUE(err) << text;
    if (err) {
      EXPECT_NE(err.text().find("parsing fence time \"" + text + "\""), std::string::npos) << err.text();
    }
  }
}

// Operation times and intervals: the stored count of milliseconds and "ms".
TEST(ParseMilliseconds, ReadsOnlyACountAndTheUnit) {
  const struct {
    std::string text;
    std::optional<std::int64_t> want;  // unset: rejected
  } cases[] = {
      {"0ms", 0},
      {"41ms", 41},
      {"10000ms", 10000},
      {"007ms", 7},
      {"9223372036854775807ms", INT64_MAX},
      {"9223372036854775808ms", std::nullopt},
      {"99999999999999999999ms", std::nullopt},
      {"", std::nullopt},
      {"ms", std::nullopt},
      {"41", std::nullopt},
      {"41s", std::nullopt},
      {"41 ms", std::nullopt},
      {" 41ms", std::nullopt},
      {"41ms ", std::nullopt},
      {"-1ms", std::nullopt},
      {"+1ms", std::nullopt},
      {"1.5ms", std::nullopt},
      {"41MS", std::nullopt},
      {"41msms", std::nullopt},
  };
  for (const auto& c : cases) {
    auto [got, err] = parseMilliseconds(c.text);
    if (!c.want) {
      EXPECT_TRUE(err) << "accepted \"" << c.text << "\"";
      if (err) {
        EXPECT_NE(err.text().find("\"" + c.text + "\""), std::string::npos) << err.text();
      }
      continue;
    }
    EXPECT_FALSE(err) << c.text << ": " << err.text();
    EXPECT_EQ(got.count(), *c.want) << c.text;
  }
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
