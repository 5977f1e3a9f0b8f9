/*
 * Formats floats, durations and times independently of the locale's number format. Floats are
 * rebuilt from the shortest scientific digits, and durations are split into units from an unsigned
 * magnitude. Both time formats go through SplitTime, which yields calendar fields and a
 * non-negative nanosecond part, then join date, fraction and zone suffix.
 */
#include "utils/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace corvane::utils {

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Zero compares equal to its negative, so only the sign bit tells them apart.
  if (v == 0) return std::signbit(v) ? "-0" : "0";

  // Shortest round-trip digits in scientific form: [-]d[.ddd]e±XX.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  bool neg = sci.front() == '-';
  if (neg) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  // stoi takes either sign and leading zeros, so "+06" gives 6 and "-05" gives -5.
  int exp = std::stoi(std::string(sci.substr(e + 1)));

  std::string out;
  if (neg) out.push_back('-');
  // From here the sign is already written and digits holds no point: 1234567 arrives as digits
  // 1234567 with exponent 6 and leaves as 1.234567e+06.
  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    int a = exp < 0 ? -exp : exp;
    // Keeps at least two exponent digits; three-digit exponents are written in full.
    if (a < 10) out.push_back('0');
    out.append(std::to_string(a));
    return out;
  }
  if (exp < 0) {
    out.append("0.");
    // The first significant digit stands at decimal place -exp: 0.00123 has exponent -3 and needs
    // two zeros before 123.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits);
    return out;
  }
  size_t intLen = static_cast<size_t>(exp) + 1;
  // Too few digits means a whole number with lost zeros: digits 15 with exponent 3 become 1500.
  // Otherwise the point goes inside, so 12345 with the same exponent becomes 1234.5.
  if (digits.size() <= intLen) {
    out.append(digits);
    out.append(intLen - digits.size(), '0');
  } else {
    out.append(digits, 0, intLen);
    out.push_back('.');
    out.append(digits, intLen, std::string::npos);
  }
  return out;
}

namespace {

// Writes v / 10^prec with trailing fraction zeros (and a bare point) dropped.
void appendFrac(std::string& out, std::uint64_t v, int prec) {
  std::uint64_t pow = 1;
  for (int i = 0; i < prec; ++i) pow *= 10;
  out.append(std::to_string(v / pow));
  std::uint64_t frac = v % pow;
  if (frac == 0) return;
  std::string f = std::to_string(frac);
  // Without the padding 1.05 would read 1.5: for v 1050 and prec 3, frac is 50, padded to 050 and
  // trimmed to 05.
  f.insert(0, static_cast<size_t>(prec) - f.size(), '0');
  while (!f.empty() && f.back() == '0') f.pop_back();
  out.push_back('.');
  out.append(f);
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  if (n == 0) return "0s";
  bool neg = n < 0;
  // The magnitude of the smallest int64 does not fit in an int64, so n + 1 is negated and the
  // missing 1 is added as unsigned.
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  std::string out;
  if (neg) out.push_back('-');
  if (u < 1000000000ULL) {
    if (u < 1000ULL) {
      out.append(std::to_string(u)).append("ns");
    } else if (u < 1000000ULL) {
      appendFrac(out, u, 3);
      out.append("\xC2\xB5s");
    } else {
      appendFrac(out, u, 6);
      out.append("ms");
    }
    return out;
  }
  std::uint64_t secsTotal = u / 1000000000ULL;
  std::uint64_t h = secsTotal / 3600;
  std::uint64_t m = (secsTotal / 60) % 60;
  // What remains after whole hours and minutes, still in nanoseconds: 90.5 s has m = 1 and leaves
  // 30500000000, written as 30.5 after "1m".
  std::uint64_t secNanos = u - (h * 3600 + m * 60) * 1000000000ULL;
  if (h > 0) out.append(std::to_string(h)).push_back('h');
  // Zero minutes are kept between hours and seconds, as in 1h0m5s.
  if (h > 0 || m > 0) out.append(std::to_string(m)).push_back('m');
  appendFrac(out, secNanos, 9);
  out.push_back('s');
  return out;
}

namespace {

std::string dateTime(const std::tm& tm) {
  char buf[64];
  // tm counts years from 1900 and months from 0.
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
  // Division truncates toward zero, so times before the epoch leave a negative remainder. For -1.5
  // s, secs is -1 and nanos -500000000; the borrow turns them into -2 and 500000000, the same
  // instant.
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
  // Expects nanos below one second. Nine padded digits keep the place value: 50000000 gives
  // .050000000, trimmed to .05. Since nanos is not zero, the trimming stops at a digit before it
  // reaches the point.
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
  if (nanos) AppendFraction(out, fraction);
  // localtime_r fills in the offset in force at that instant, so daylight saving time is accounted
  // for.
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out.push_back('Z');
  } else {
    char buf[32];
    long a = off < 0 ? -off : off;
    // The sign is written separately so that both parts are positive: -12600 seconds gives -03:30.
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    out.append(buf);
  }
  return out;
}

}  // namespace corvane::utils
