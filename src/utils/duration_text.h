// The compact text form of a duration, as the logs and the flags write it:
// "0s", "1.5ms", "100µs", "1m0s", "168h0m0s". The configuration's duration
// parser reads it back.
#pragma once

#include <chrono>
#include <string>

namespace corvane::utils {

std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace corvane::utils
