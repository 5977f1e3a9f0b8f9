// Durations as written in flags and in the configuration file: one or more
// decimal numbers, each with an optional fraction and a unit ("ns", "us" or
// "µs", "ms", "s", "m", "h"), optionally preceded by a sign; "1m30s", "168h".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "utils/error.h"
#include "utils/text_format.h"

namespace corvane::config {

// Every error text begins with "time: invalid duration".
utils::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// The compact form used in logs: "0s", "100ms", "1.5s", "1m0s", "168h0m0s";
// ParseDuration reads it back.
inline std::string FormatDuration(std::chrono::nanoseconds d) { return utils::FormatDuration(d); }

}  // namespace corvane::config
