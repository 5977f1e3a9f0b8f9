// drbdsetup's events2 output from arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collectors/drbd/decode.h"

// The parsed result is dropped: an input fails by crashing, not by being refused as malformed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)corvane::collectors::drbd::parseEvents2(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
