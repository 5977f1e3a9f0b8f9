// UTF-8 as the standard defines it: no overlong forms, no surrogates and
// nothing past U+10FFFF. Label values are checked with it, and the JSON and
// log formats use it to tell characters from stray bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane::utils {

struct Utf8Char {
  char32_t code = 0;
  // Bytes the character takes; 0 when `s` does not start with a
  // well-formed sequence.
  std::size_t size = 0;
};

// The character at the start of `s`, which must not be empty.
Utf8Char DecodeUtf8(std::string_view s);

// True if all of `s` is well-formed UTF-8. ASCII runs are skipped eight
// bytes at a time: label values are nearly always ASCII.
bool ValidUtf8(std::string_view s);

}  // namespace corvane::utils
