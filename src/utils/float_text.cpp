/*
 * Writes a double into the caller's buffer without allocating a string. Special values and zeros
 * return early; for the rest, to_chars yields scientific text, which is split into digits and
 * exponent and laid out again in exponent or plain form. No terminating NUL is written, so the
 * returned length alone marks the end.
 */
#include "utils/float_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace corvane::utils {

namespace {

char* put(char* p, const char* s, std::size_t n) {
  std::memcpy(p, s, n);
  return p + n;
}

}  // namespace

std::size_t FormatFloat(char* buf, double v, NegativeZero zero) {
  char* p = buf;
  if (std::isnan(v)) return static_cast<std::size_t>(put(p, "NaN", 3) - buf);
  if (std::isinf(v)) return static_cast<std::size_t>(put(p, v > 0 ? "+Inf" : "-Inf", 4) - buf);
  if (v == 0) {
    if (zero == NegativeZero::Signed && std::signbit(v)) return static_cast<std::size_t>(put(p, "-0", 2) - buf);
    *p = '0';
    return 1;
  }

  // Shortest round-trip digits in the form [-]d[.ddd]e±XX.
  char sci[32];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* s = sci;
  const char* end = res.ptr;
  if (*s == '-') {
    *p++ = '-';
    ++s;
  }
  // The shortest form of a double has at most 17 significant digits, so they fit.
  char digits[24];
  int nd = 0;
  for (; s < end && *s != 'e'; ++s) {
    if (*s != '.') digits[nd++] = *s;
  }
  int exp = 0;
  // from_chars accepts a minus sign but no plus, so a plus after the 'e' is skipped.
  std::from_chars(s + 1 + (s[1] == '+' ? 1 : 0), end, exp);

  if (exp < -4 || exp >= 6) {
    *p++ = digits[0];
    if (nd > 1) {
      *p++ = '.';
      p = put(p, digits + 1, static_cast<std::size_t>(nd - 1));
    }
    *p++ = 'e';
    *p++ = exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    if (a < 10) *p++ = '0';
    p = std::to_chars(p, p + 8, a).ptr;
  } else if (exp < 0) {
    p = put(p, "0.", 2);
    // 0.00123 has digits 123 and exponent -3, so two zeros follow the point.
    std::memset(p, '0', static_cast<std::size_t>(-exp - 1));
    p += -exp - 1;
    p = put(p, digits, static_cast<std::size_t>(nd));
  } else {
    int intLen = exp + 1;
    // With exponent 3 the integer part has four digits: 15 is filled up to 1500, while 12345 is
    // split into 1234.5.
    if (nd <= intLen) {
      p = put(p, digits, static_cast<std::size_t>(nd));
      std::memset(p, '0', static_cast<std::size_t>(intLen - nd));
      p += intLen - nd;
    } else {
      p = put(p, digits, static_cast<std::size_t>(intLen));
      *p++ = '.';
      p = put(p, digits + intLen, static_cast<std::size_t>(nd - intLen));
    }
  }
  return static_cast<std::size_t>(p - buf);
}

void AppendFloat(std::string& out, double v, NegativeZero zero) {
  char buf[kMaxFloatText];
  out.append(buf, FormatFloat(buf, v, zero));
}

}  // namespace corvane::utils
