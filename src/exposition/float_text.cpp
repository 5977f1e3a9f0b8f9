/*
 * Takes the shortest round-trip digits from to_chars in scientific form, splits them into digits
 * and exponent, and lays them out again in exponent or positional form. NaN, infinities and zeros
 * return early, so the digit code sees only finite, nonzero values.
 */
#include "exposition/float_text.h"

#include <charconv>
#include <cmath>

namespace corvane::exposition {

void AppendFloat(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  if (v == 0) {
    out += '0';
    return;
  }

  // Shortest round-trip digits in the form [-]d[.ddd]e±XX.
  char sci[32];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  const char* end = res.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  int nd = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[nd++] = *p;
  }
  int exp = 0;
  // from_chars reads a minus sign but refuses a plus, so the plus is stepped over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);

  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out.append(digits + 1, nd - 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out += '0';
    char ebuf[8];
    auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, a);
    out.append(ebuf, er.ptr);
  } else if (exp < 0) {
    // 0.0012 has digits "12" and exponent -3: two zeros follow the point.
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(digits, nd);
  } else {
    // 1200 has digits "12" and intLen 4, so two zeros are added; 12.5 has "125" and intLen 2, so
    // the point goes after "12".
    int intLen = exp + 1;
    if (nd <= intLen) {
      out.append(digits, nd);
      out.append(static_cast<std::size_t>(intLen - nd), '0');
    } else {
      out.append(digits, intLen);
      out += '.';
      out.append(digits + intLen, nd - intLen);
    }
  }
}

}  // namespace corvane::exposition
