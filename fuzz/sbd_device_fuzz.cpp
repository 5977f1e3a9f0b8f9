// An SBD device's header, slots and mailboxes from arbitrary bytes, at the
// two sector sizes block devices have.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collectors/sbd/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::uint32_t sector : {512u, 4096u}) {
    auto device = corvane::collectors::sbd::decodeSbdDevice(bytes, sector);
    if (!device.err && device.value.slots.size() > device.value.header.slots) __builtin_trap();
  }
  return 0;
}
