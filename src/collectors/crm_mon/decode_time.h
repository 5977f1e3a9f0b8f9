// The status tool writes its update and change times in C's asctime layout
// without a zone, "Tue Mar  5 08:07:06 2024", in the local time of the host
// that printed them. parseCrmMonTime reads exactly that layout and nothing
// else, in this process's local time zone (TZ is honoured).
#pragma once

#include <chrono>
#include <string_view>

#include "utils/error.h"

namespace corvane::collectors::crm_mon {

// Weekday and month are English three-letter abbreviations; the weekday must
// be a real one but is not checked against the date. Day and hour take one
// or two digits, minute and second two, the year four; fields are separated
// by runs of spaces, and nothing may precede the weekday or follow the year.
// Whole seconds, so every four-digit year is representable.
utils::Result<std::chrono::sys_seconds> parseCrmMonTime(std::string_view text);

}  // namespace corvane::collectors::crm_mon
