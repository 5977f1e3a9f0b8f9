/*
 * Wraps text in double quotes, escaping quotes, backslashes and ASCII control bytes; bytes from
 * 0x80 up pass unchanged, which keeps UTF-8 intact.
 */
#include "utils/quote.h"

#include <cstdio>

namespace corvane::utils {

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control bytes.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace corvane::utils
