// The text form of a floating-point value, shared by the exposition and the
// log formats: the shortest digits that read back as the same double, in %g
// style (exponent form when the decimal exponent is below -4 or at least 6,
// with at least two exponent digits), "+Inf", "-Inf" and "NaN".
// 1 → "1", 123456 → "123456", 1234567 → "1.234567e+06", 0.0001 → "0.0001",
// 1e-05 → "1e-05".
#pragma once

#include <cstddef>
#include <string>

namespace corvane::utils {

// How negative zero reads: the exposition writes both zeros as "0", the log
// formats keep the sign ("-0").
enum class NegativeZero { AsZero, Signed };

// Room the text needs at most.
inline constexpr std::size_t kMaxFloatText = 32;

// Writes the text to `buf` (kMaxFloatText bytes) and returns its length.
std::size_t FormatFloat(char* buf, double v, NegativeZero zero);

void AppendFloat(std::string& out, double v, NegativeZero zero);

}  // namespace corvane::utils
