// Times as text: RFC 3339 for the JSON bodies and the log line, and the
// pieces the log formats build their own forms from.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace corvane::utils {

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
