// Human-readable byte sizes from arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/size.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)corvane::config::ParseSize(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
