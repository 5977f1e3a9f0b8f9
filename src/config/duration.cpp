/*
 * Turns duration text such as "1m30s" into signed nanoseconds, and refuses configured values so
 * small that a unit was probably forgotten. ParseDuration strips the sign, then takes one number
 * and unit after another off the front of a single view, which the digit helpers shorten as they
 * read. The magnitude is summed unsigned and gets its sign only at the end, so the whole int64
 * range can be written.
 */
#include "config/duration.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "utils/duration_text.h"
#include "utils/quote.h"

namespace corvane::config {

namespace {

// One more than the largest int64, since the most negative value has this magnitude; the positive
// case is refused at the end of ParseDuration.
constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;

constexpr std::array<std::pair<std::string_view, std::uint64_t>, 8> kUnits{{
    {"ns", 1},
    {"us", 1000},
    {"\xc2\xb5s", 1000},  // micro sign
    {"\xce\xbcs", 1000},  // Greek small letter mu
    {"ms", 1000 * 1000},
    {"s", 1000 * 1000 * 1000},
    {"m", 60ull * 1000 * 1000 * 1000},
    {"h", 3600ull * 1000 * 1000 * 1000},
}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes leading digits; false on overflow past 2^63.
bool leadingInt(std::string_view& s, std::uint64_t& x) {
  x = 0;
  while (!s.empty() && isDigit(s.front())) {
    // Tested before multiplying, so that x * 10 plus a digit cannot wrap around in 64 bits.
    if (x > kLimit / 10) return false;
    x = x * 10 + static_cast<std::uint64_t>(s.front() - '0');
    if (x > kLimit) return false;
    s.remove_prefix(1);
  }
  return true;
}

// Consumes fraction digits; digits beyond what fits only lose precision.
void leadingFraction(std::string_view& s, std::uint64_t& x, double& scale) {
  x = 0;
  scale = 1;
  bool overflow = false;
  while (!s.empty() && isDigit(s.front())) {
    const auto digit = static_cast<std::uint64_t>(s.front() - '0');
    s.remove_prefix(1);
    if (overflow) continue;
    // From the first digit that does not fit, the rest are consumed but not counted. The scale
    // stops growing with x, so x / scale stays the right fraction.
    if (x > (kLimit - 1) / 10 || x * 10 + digit > kLimit) {
      overflow = true;
      continue;
    }
    x = x * 10 + digit;
    scale *= 10;
  }
}

}  // namespace

utils::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const std::string invalid = "time: invalid duration " + utils::quote(text);
  auto fail = [&](std::string detail = {}) {
    return utils::Result<std::chrono::nanoseconds>{std::chrono::nanoseconds{0}, utils::Error::New(invalid + detail)};
  };

  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Only a bare "0", signed or not, may go without a unit; "00" is refused for its missing unit.
  if (s == "0") return {std::chrono::nanoseconds{0}, {}};
  if (s.empty()) return fail();

  std::uint64_t total = 0;
  while (!s.empty()) {
    if (s.front() != '.' && !isDigit(s.front())) return fail();

    std::uint64_t whole = 0;
    const std::size_t before = s.size();
    if (!leadingInt(s, whole)) return fail();
    const bool hasWhole = s.size() != before;

    std::uint64_t fraction = 0;
    double scale = 1;
    bool hasFraction = false;
    if (!s.empty() && s.front() == '.') {
      s.remove_prefix(1);
      const std::size_t afterDot = s.size();
      leadingFraction(s, fraction, scale);
      hasFraction = s.size() != afterDot;
    }
    // "1.s" and ".5s" pass, while ".s" has no digit on either side of the dot.
    if (!hasWhole && !hasFraction) return fail();

    std::size_t unitLength = 0;
    while (unitLength < s.size() && s[unitLength] != '.' && !isDigit(s[unitLength])) ++unitLength;
    if (unitLength == 0) return fail(": missing unit");
    const std::string_view unitName = s.substr(0, unitLength);
    s.remove_prefix(unitLength);

    std::uint64_t unit = 0;
    for (const auto& [name, size] : kUnits) {
      if (name == unitName) unit = size;
    }
    if (unit == 0) return fail(": unknown unit " + utils::quote(unitName));

    if (whole > kLimit / unit) return fail();
    whole *= unit;
    if (fraction > 0) {
      // For "1.5h" the fraction is 5 and the scale 10, so 5 * 360000000000 adds half an hour to
      // the whole one. Anything below a nanosecond is cut off.
      whole += static_cast<std::uint64_t>(static_cast<double>(fraction) * (static_cast<double>(unit) / scale));
      if (whole > kLimit) return fail();
    }
    total += whole;
    if (total > kLimit) return fail();
  }

  if (negative) {
    // 2^63 does not fit a positive int64, so the minimum is returned directly instead of being
    // cast and negated.
    if (total == kLimit) return {std::chrono::nanoseconds{std::numeric_limits<std::int64_t>::min()}, {}};
    return {std::chrono::nanoseconds{-static_cast<std::int64_t>(total)}, {}};
  }
  if (total >= kLimit) return fail();
  return {std::chrono::nanoseconds{static_cast<std::int64_t>(total)}, {}};
}

utils::Error CheckNotTiny(std::string_view key, std::chrono::nanoseconds value) {
  // Zero and negative values pass. A bare 5 arrives here as 5ns and is answered with "did you mean
  // 5s?".
  if (value <= std::chrono::nanoseconds::zero() || value >= std::chrono::milliseconds(1)) return {};
  return utils::Error::New(std::string(key) + " of " + utils::FormatDuration(value) +
                           " is under a millisecond; did you mean " + std::to_string(value.count()) + "s?");
}

}  // namespace corvane::config
