// Durations as written in flags and in the configuration file: one or more
// decimal numbers, each with an optional fraction and a unit ("ns", "us" or
// "µs", "ms", "s", "m", "h"), optionally preceded by a sign; "1m30s", "168h".
#pragma once

#include <chrono>
#include <string_view>

#include "utils/error.h"

namespace corvane::config {

// Every error text begins with "time: invalid duration".
utils::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// A bare number in a duration key is nanoseconds: "crm_mon_timeout: 5" would
// make every scrape fail at once. No time limit is meant that short, so a
// positive one under a millisecond is refused, naming `key`.
utils::Error CheckNotTiny(std::string_view key, std::chrono::nanoseconds value);

}  // namespace corvane::config
