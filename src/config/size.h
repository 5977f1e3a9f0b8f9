// Human-readable byte sizes such as "10MB", "1 MiB" or "1,024": a decimal
// number (commas ignored), optional spaces, then a unit in any case. Decimal
// units are powers of 1000, the "i" units powers of 1024.
#pragma once

#include <cstdint>
#include <string_view>

#include "utils/error.h"

namespace corvane::config {

// The size in whole bytes (the product is truncated).
utils::Result<std::uint64_t> ParseSize(std::string_view text);

}  // namespace corvane::config
