/*
 * Turns a size text into bytes in two parts: the leading run of digits, points and commas becomes
 * a double, and the trimmed, lower-cased rest is looked up in a table of factors. The product is
 * range-checked and then truncated.
 */
#include "config/size.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <utility>

namespace corvane::config {

namespace {

// Names must be lower case, because ParseSize() lowers the unit before comparing. The empty name
// makes a bare number count bytes.
constexpr std::array<std::pair<std::string_view, double>, 26> kUnits{{
    {"", 1},
    {"b", 1},
    {"k", 1e3},
    {"kb", 1e3},
    {"m", 1e6},
    {"mb", 1e6},
    {"g", 1e9},
    {"gb", 1e9},
    {"t", 1e12},
    {"tb", 1e12},
    {"p", 1e15},
    {"pb", 1e15},
    {"e", 1e18},
    {"eb", 1e18},
    {"ki", 0x1p10},
    {"kib", 0x1p10},
    {"mi", 0x1p20},
    {"mib", 0x1p20},
    {"gi", 0x1p30},
    {"gib", 0x1p30},
    {"ti", 0x1p40},
    {"tib", 0x1p40},
    {"pi", 0x1p50},
    {"pib", 0x1p50},
    {"ei", 0x1p60},
    {"eib", 0x1p60},
}};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Digits with at most one "." and at least one digit; no sign, no exponent.
bool parseNumber(const std::string& number, double& out) {
  bool digit = false;
  int dots = 0;
  for (char c : number) {
    if (c == '.') {
      ++dots;
    } else {
      digit = true;
    }
  }
  // Refuses an empty text, "." and "1.2.3". A sign or an exponent cannot get this far, since the
  // caller collects only digits and points.
  if (!digit || dots > 1) return false;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
  return ec == std::errc() && end == number.data() + number.size();
}

}  // namespace

utils::Result<std::uint64_t> ParseSize(std::string_view text) {
  std::size_t numberEnd = 0;
  std::string number;
  for (; numberEnd < text.size(); ++numberEnd) {
    const char c = text[numberEnd];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      number.push_back(c);
    } else if (c != ',') {
      break;
    }
  }

  double value = 0;
  if (!parseNumber(number, value)) {
    return {0, utils::Error::New("invalid size number \"" + number + "\" in \"" + std::string(text) + "\"")};
  }

  std::string unit(trimSpace(text.substr(numberEnd)));
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, factor] : kUnits) {
    if (name != unit) continue;
    const double bytes = value * factor;
    // Converting a double of 2^64 or more to uint64_t would be undefined. "16EiB" is 16 * 2^60 =
    // 2^64 and is refused, while "1.5 KiB" is 1.5 * 1024 = 1536.
    if (bytes >= 0x1p64) {
      return {0, utils::Error::New("too large: " + std::string(text))};
    }
    return {static_cast<std::uint64_t>(bytes), {}};
  }
  return {0, utils::Error::New("unhandled size name: " + unit)};
}

}  // namespace corvane::config
