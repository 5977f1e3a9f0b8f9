// ClampToInt: a count or size as an `int` log field, held at the ends of
// int's range instead of wrapping.
#pragma once

#include <climits>
#include <concepts>
#include <utility>

namespace corvane::utils {

template <std::integral T>
constexpr int ClampToInt(T v) {
  if (std::cmp_greater(v, INT_MAX)) return INT_MAX;
  if (std::cmp_less(v, INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace corvane::utils
