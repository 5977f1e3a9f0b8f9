// One alert message from arbitrary bytes, decoded and then read as an event.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "alert_event/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)corvane::alert_event::decodeMessage(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
