// The status tool writes its update and change times in C's asctime layout
// without a zone, "Tue Mar  5 08:07:06 2024", in the local time of the host
// that printed them. parseCrmMonTime reads exactly that layout and nothing
// else, in this process's local time zone (TZ is honoured).
//
// Fencing actions carry their completion time with its offset from UTC:
// "2027-01-04 06:21:52Z" or "2027-01-04 07:21:52 +01:00" from Pacemaker 2.1,
// the same with six digits of microseconds after the seconds from 3.0
// ("2027-01-04 06:21:52.043911Z"). parseFenceTime reads exactly these.
//
// An operation's interval, run time and queue time are the whole
// milliseconds its history entry stores, with "ms" appended: "41ms".
// parseMilliseconds reads exactly that.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "utils/error.h"

namespace corvane::collectors::crm_mon {

// Weekday and month are English three-letter abbreviations; the weekday must
// be a real one but is not checked against the date. Day and hour take one
// or two digits, minute and second two, the year four; fields are separated
// by runs of spaces, and nothing may precede the weekday or follow the year.
// Whole seconds, so every four-digit year is representable.
utils::Result<std::chrono::sys_seconds> parseCrmMonTime(std::string_view text);

// A four-digit year, two digits for every other field, the offset in hours
// and minutes (as the tool prints it, a space before its sign) or Z for UTC.
using FenceTime = std::chrono::sys_time<std::chrono::microseconds>;
utils::Result<FenceTime> parseFenceTime(std::string_view text);

// One or more ASCII digits and "ms", nothing before or after; a count beyond
// the 64-bit range is malformed.
utils::Result<std::chrono::milliseconds> parseMilliseconds(std::string_view text);

}  // namespace corvane::collectors::crm_mon
