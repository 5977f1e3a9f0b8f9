// The status tool's update and change times and operation times from arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collectors/crm_mon/decode_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)corvane::collectors::crm_mon::parseCrmMonTime(text);
  (void)corvane::collectors::crm_mon::parseMilliseconds(text);
  return 0;
}
