/*
 * Turns a nanosecond count into compact text by working on its unsigned magnitude. Below one
 * second it picks a single unit, ns, µs or ms; from there on it writes hours, minutes and seconds.
 */
#include "utils/duration_text.h"

#include <cstdint>

namespace corvane::utils {

namespace {

// Writes v / 10^prec with trailing fraction zeros (and a bare point) dropped.
void appendFrac(std::string& out, std::uint64_t v, int prec) {
  std::uint64_t pow = 1;
  for (int i = 0; i < prec; ++i) pow *= 10;
  out.append(std::to_string(v / pow));
  std::uint64_t frac = v % pow;
  if (frac == 0) return;
  std::string f = std::to_string(frac);
  // Restores the leading zeros that to_string drops: 1050000 ns with prec 6 leaves frac 50000,
  // padded to 050000 and trimmed to 05, giving 1.05ms.
  f.insert(0, static_cast<size_t>(prec) - f.size(), '0');
  while (!f.empty() && f.back() == '0') f.pop_back();
  out.push_back('.');
  out.append(f);
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  if (n == 0) return "0s";
  bool neg = n < 0;
  // Negating the smallest int64 would overflow, so n + 1 is negated and the 1 is added back in
  // unsigned arithmetic.
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  std::string out;
  if (neg) out.push_back('-');
  if (u < 1000000000ULL) {
    if (u < 1000ULL) {
      out.append(std::to_string(u)).append("ns");
    } else if (u < 1000000ULL) {
      appendFrac(out, u, 3);
      out.append("\xC2\xB5s");
    } else {
      appendFrac(out, u, 6);
      out.append("ms");
    }
    return out;
  }
  std::uint64_t secsTotal = u / 1000000000ULL;
  std::uint64_t h = secsTotal / 3600;
  std::uint64_t m = (secsTotal / 60) % 60;
  std::uint64_t secNanos = u - (h * 3600 + m * 60) * 1000000000ULL;
  if (h > 0) out.append(std::to_string(h)).push_back('h');
  // Once hours are written, zero minutes are too: 3600 seconds read 1h0m0s.
  if (h > 0 || m > 0) out.append(std::to_string(m)).push_back('m');
  appendFrac(out, secNanos, 9);
  out.push_back('s');
  return out;
}

}  // namespace corvane::utils
