// The text form of a sample value: the shortest digits that read back as the
// same double, in %g style (exponent form when the decimal exponent is below
// -4 or at least 6, exponent with at least two digits), "+Inf", "-Inf",
// "NaN", and "0" for both zeros. 1 → "1", 123456 → "123456",
// 1234567 → "1.234567e+06", 0.0001 → "0.0001", 1e-05 → "1e-05".
#pragma once

#include <cstddef>
#include <string>

namespace corvane::exposition {

// Room FormatFloat needs at most.
inline constexpr std::size_t kMaxFloatText = 32;

// Writes the text form to `buf` (kMaxFloatText bytes) and returns its length.
std::size_t FormatFloat(char* buf, double v);

void AppendFloat(std::string& out, double v);

}  // namespace corvane::exposition
