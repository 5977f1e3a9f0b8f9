// Text forms shared by the log formats and the exposition: floats in their
// shortest round-trip form, durations in the compact "1h2m3.5s" form, and
// times in RFC 3339.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace corvane::utils {

// Shortest text that reads back as the same double, in %g style: exponent
// form when the decimal exponent is below -4 or at least 6 ("100000",
// "1e+06", "1.7e+09", "0.0001", "1e-05"); "+Inf", "-Inf", "NaN".
std::string FormatFloat(double v);

// "0s", "1.5ms", "100µs", "1m0s", "168h0m0s".
std::string FormatDuration(std::chrono::nanoseconds d);

// RFC 3339 in UTC with up to nine fraction digits, trailing zeros trimmed,
// and the suffix "Z": "2024-03-05T08:07:06.5Z".
std::string FormatRFC3339NanoUTC(std::chrono::system_clock::time_point t);

// RFC 3339 in the host's local zone, with up to nine fraction digits
// (trailing zeros trimmed) when `nanos` is set, else to the second; "Z" for
// a zero offset, else ±hh:mm.
std::string FormatRFC3339Local(std::chrono::system_clock::time_point t, bool nanos);

// Broken-down time (UTC or the host's zone) and the nanoseconds within the second.
void SplitTime(std::chrono::system_clock::time_point t, bool utc, std::tm& tm, long& nanos);

// Appends "." and up to nine fraction digits without trailing zeros; nothing for 0.
void AppendFraction(std::string& out, long nanos);

}  // namespace corvane::utils
