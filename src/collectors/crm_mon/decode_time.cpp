/*
 * Reads three kinds of printed time text: fence times with a UTC offset, weekday-first times in
 * the local zone, and millisecond durations. The two date parsers drive a Scanner from left to
 * right over the whole text, giving up at the first field that does not fit, and check ranges only
 * once the layout is right. They differ in how they reach UTC: one subtracts the printed offset,
 * the other asks mktime. Errors quote the whole text with the reason.
 */
#include "collectors/crm_mon/decode_time.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

namespace corvane::collectors::crm_mon {

namespace {

constexpr std::array<std::string_view, 7> kWeekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The position is the zero-based month that daysInMonth and tm_mon expect.
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// `month` is zero-based and must already be in range, since it indexes the table. February has 29
// days in 2000 and 2024 but 28 in 1900.
int daysInMonth(int year, int month) {
  static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 1 && leap ? 29 : days[month];
}

// A cursor over the text in which each successful match moves `pos_` past what it took. A failed
// number may already have consumed digits, so callers give up after a failure instead of trying
// another form.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // Matches case-sensitively and leaves the position alone when no name fits.
  template <size_t N>
  bool name(const std::array<std::string_view, N>& names, int& index) {
    for (size_t i = 0; i < N; ++i) {
      if (s_.substr(pos_, names[i].size()) == names[i]) {
        pos_ += names[i].size();
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  // Needs at least one space but takes a whole run, which lets a day padded to two columns
  // through.
  bool spaces() {
    const size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    return pos_ > start;
  }

  // Reads unsigned digits only, so fields need no check for negative values. Callers ask for at
  // most six digits, which an int holds.
  bool number(size_t minDigits, size_t maxDigits, int& value) {
    size_t n = 0;
    value = 0;
    while (n < maxDigits && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      value = value * 10 + (s_[pos_] - '0');
      ++pos_;
      ++n;
    }
    // A further digit means the field is longer than allowed.
    if (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') return false;
    return n >= minDigits;
  }

  bool literal(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool atEnd() const { return pos_ == s_.size(); }
  // Looks without consuming.
  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// Whether the fields make a real date and time of day.
const char* outOfRange(int year, int month, int day, int hour, int minute, int second) {
  // The month comes first because daysInMonth indexes its table with it. Here it is one-based,
  // hence the subtraction on the next line.
  if (month < 1 || month > 12) return "month out of range";
  if (day < 1 || day > daysInMonth(year, month - 1)) return "day out of range";
  if (hour > 23) return "hour out of range";
  if (minute > 59) return "minute out of range";
  // A leap second written as 60 is rejected as well.
  if (second > 59) return "second out of range";
  return nullptr;
}

}  // namespace

// Accepts "2024-05-06 07:08:09.123456 +02:00", with the fraction optional and Z in place of the
// space and offset.
utils::Result<FenceTime> parseFenceTime(std::string_view text) {
  const auto fail = [&](std::string_view why) -> utils::Result<FenceTime> {
    return {{}, utils::Error::New("parsing fence time \"" + std::string(text) + "\": " + std::string(why))};
  };

  Scanner in(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
  if (!in.number(4, 4, year) || !in.literal('-') || !in.number(2, 2, month) || !in.literal('-') ||
      !in.number(2, 2, day))
    return fail("expected the date as YYYY-MM-DD");
  if (!in.literal(' ')) return fail("expected one space after the date");
  if (!in.number(2, 2, hour) || !in.literal(':') || !in.number(2, 2, minute) || !in.literal(':') ||
      !in.number(2, 2, second))
    return fail("expected the time of day as HH:MM:SS");
  // Without a '.' the second test is not run and `micros` stays 0.
  if (in.literal('.') && !in.number(6, 6, micros)) return fail("expected six digits of microseconds");

  int offsetMinutes = 0;
  if (!in.literal('Z')) {
    if (!in.literal(' ')) return fail("expected Z or an offset after the time of day");
    // Has to be read before the sign is consumed on the next line.
    const bool east = in.at('+');
    if (!in.literal('+') && !in.literal('-')) return fail("expected the offset's sign");
    int offsetHours = 0, offsetMinute = 0;
    if (!in.number(2, 2, offsetHours) || !in.literal(':') || !in.number(2, 2, offsetMinute))
      return fail("expected the offset as HH:MM");
    if (offsetHours > 23 || offsetMinute > 59) return fail("offset out of range");
    // The sign covers hours and minutes together: -05:30 gives -330, and -00:30 keeps its minus
    // although its hours are zero.
    offsetMinutes = (east ? 1 : -1) * (offsetHours * 60 + offsetMinute);
  }
  if (!in.atEnd()) return fail("extra text after the time");
  if (const char* why = outOfRange(year, month, day, hour, minute, second)) return fail(why);

  using namespace std::chrono;
  // The calendar types do not reject a bad date by themselves, so the range check above has to
  // come first.
  const sys_days date = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                        std::chrono::day{static_cast<unsigned>(day)};
  const auto local = date + hours{hour} + minutes{minute} + seconds{second} + microseconds{micros};
  // An offset east of UTC is subtracted: 12:00 +02:00 is 10:00 UTC.
  return {local - minutes{offsetMinutes}, {}};
}

// Accepts texts such as "Mon Jan  1 09:05:00 2024". They carry no zone, so the result depends on
// the time zone of the process.
utils::Result<std::chrono::sys_seconds> parseCrmMonTime(std::string_view text) {
  const auto fail = [&](std::string_view why) -> utils::Result<std::chrono::sys_seconds> {
    return {{}, utils::Error::New("parsing time \"" + std::string(text) + "\": " + std::string(why))};
  };

  Scanner in(text);
  int weekday = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, year = 0;
  if (!in.name(kWeekdays, weekday)) return fail("expected a weekday name");
  if (!in.spaces()) return fail("expected spaces after the weekday");
  if (!in.name(kMonths, month)) return fail("expected a month name");
  if (!in.spaces()) return fail("expected spaces after the month");
  if (!in.number(1, 2, day)) return fail("expected a day of one or two digits");
  if (!in.spaces()) return fail("expected spaces after the day");
  if (!in.number(1, 2, hour) || !in.literal(':') || !in.number(2, 2, minute) || !in.literal(':') ||
      !in.number(2, 2, second))
    return fail("expected the time of day as h:mm:ss");
  if (!in.spaces()) return fail("expected spaces after the time of day");
  if (!in.number(4, 4, year)) return fail("expected a four-digit year");
  if (!in.atEnd()) return fail("extra text after the year");

  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  if (second > 59) return fail("second out of range");
  // mktime would turn 30 February into a day in March without complaint, so the day is checked
  // beforehand.
  if (day < 1 || day > daysInMonth(year, month)) return fail("day out of range");

  std::tm tm{};
  // tm_year counts from 1900, so 2024 is stored as 124.
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime work out whether daylight saving time applies; a fixed 0 would put summer times
  // off by the zone's shift.
  tm.tm_isdst = -1;
  // -1 is also the valid result for one second before the epoch, so errno, cleared first, tells an
  // error from that time.
  errno = 0;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return fail("not representable in the local time zone");
  return {std::chrono::sys_seconds{std::chrono::seconds{t}}, {}};
}

// Accepts only digits directly followed by the unit: "10000ms" gives 10000, while a sign, a space
// or a fraction fails.
utils::Result<std::chrono::milliseconds> parseMilliseconds(std::string_view text) {
  const auto fail = [&](std::string_view why) -> utils::Result<std::chrono::milliseconds> {
    return {{}, utils::Error::New("parsing milliseconds \"" + std::string(text) + "\": " + std::string(why))};
  };
  constexpr std::string_view kUnit = "ms";
  // The `<=` also turns away a bare "ms", which has no digits.
  if (text.size() <= kUnit.size() || text.substr(text.size() - kUnit.size()) != kUnit)
    return fail("expected digits and \"ms\"");
  const std::string_view digits = text.substr(0, text.size() - kUnit.size());
  std::int64_t count = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return fail("expected digits and \"ms\"");
    const int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. With `count` at
    // 922337203685477580 a further 7 gives exactly INT64_MAX and passes, while an 8 fails.
    if (count > (INT64_MAX - digit) / 10) return fail("out of range");
    count = count * 10 + digit;
  }
  return {std::chrono::milliseconds{count}, {}};
}

}  // namespace corvane::collectors::crm_mon
