/*
 * Decodes a single UTF-8 sequence and, by decoding one after another, validates a whole text. A
 * decoded size of 0 marks a malformed sequence and ends the validation.
 */
#include "utils/utf8.h"

#include <cstdint>
#include <cstring>

namespace corvane::utils {

Utf8Char DecodeUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char c = p[0];
  if (c < 0x80) return {c, 1};
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (s.size() < len) return {};
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // `min` is the lowest code that needs this length: C0 AF decodes to 0x2F, below 0x80, and is
  // refused as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

bool ValidUtf8(std::string_view s) {
  while (!s.empty()) {
    while (s.size() >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data(), sizeof word);
      // A set top bit in any of the eight bytes means non-ASCII; the code below then takes one
      // character before whole words are tried again.
      if (word & 0x8080808080808080ULL) break;
      s.remove_prefix(8);
    }
    if (s.empty()) break;
    if (static_cast<unsigned char>(s.front()) < 0x80) {
      s.remove_prefix(1);
      continue;
    }
    const std::size_t n = DecodeUtf8(s).size;
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

}  // namespace corvane::utils
