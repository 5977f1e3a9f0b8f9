// Durations from arbitrary text; whatever parses must survive a round trip
// through the compact form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/duration.h"
#include "utils/duration_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corvane::config::ParseDuration;
  const auto parsed = ParseDuration(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed.err) return 0;
  const auto again = ParseDuration(corvane::utils::FormatDuration(parsed.value));
  if (again.err || again.value != parsed.value) std::abort();
  return 0;
}
