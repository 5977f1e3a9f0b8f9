// SBD's configuration file from arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collectors/sbd/reader_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)corvane::collectors::sbd::parseSbdConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  // Zero for refused text too, so libFuzzer may keep any input that reaches new code.
  return 0;
}
