/*
 * Formats time points as RFC 3339 text. SplitTime separates calendar fields from the nanoseconds
 * within the second, dateTime prints the fields, and the two formatters add the optional fraction
 * and the zone suffix.
 */
#include "utils/time_text.h"

#include <cstdio>
#include <ctime>
#include <string_view>

namespace corvane::utils {

namespace {

std::string dateTime(const std::tm& tm) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

void SplitTime(std::chrono::system_clock::time_point t, bool utc, std::tm& tm, long& nanos) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1000000000;
  nanos = static_cast<long>(ns % 1000000000);
  // Keeps the fraction non-negative before the epoch: -0.25 s divides into 0 and -250000000, and
  // the borrow makes that second -1 with 750000000 ns.
  if (nanos < 0) {
    nanos += 1000000000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  if (utc) {
    gmtime_r(&tt, &tm);
  } else {
    localtime_r(&tt, &tm);
  }
}

void AppendFraction(std::string& out, long nanos) {
  if (nanos == 0) return;
  char buf[16];
  // Padding to nine digits comes before trimming, so 1000000 ns becomes .001 and not .1; nanos
  // must be below one second.
  std::snprintf(buf, sizeof buf, ".%09ld", nanos);
  std::string_view f(buf);
  while (f.back() == '0') f.remove_suffix(1);
  out.append(f);
}

std::string FormatRFC3339NanoUTC(std::chrono::system_clock::time_point t) {
  std::tm tm{};
  long nanos = 0;
  SplitTime(t, true, tm, nanos);
  std::string out = dateTime(tm);
  AppendFraction(out, nanos);
  out.push_back('Z');
  return out;
}

std::string FormatRFC3339Local(std::chrono::system_clock::time_point t, bool nanos) {
  std::tm tm{};
  long fraction = 0;
  SplitTime(t, false, tm, fraction);
  std::string out = dateTime(tm);
  // The fraction is dropped, not rounded, when nanos is false.
  if (nanos) AppendFraction(out, fraction);
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out.push_back('Z');
  } else {
    char buf[32];
    long a = off < 0 ? -off : off;
    // Works on the absolute offset: 19800 seconds is 5 hours and 330 % 60 = 30 minutes, so +05:30.
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    out.append(buf);
  }
  return out;
}

}  // namespace corvane::utils
