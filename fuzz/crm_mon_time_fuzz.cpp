// The status tool's update and change times from arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collectors/crm_mon/decode_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)corvane::collectors::crm_mon::parseCrmMonTime(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
