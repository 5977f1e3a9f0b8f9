// SBD's on-disk format, decoded from bytes (no I/O here, so it can be fed
// anything). Sector 0 holds the header; node slot i is sector 1+2i (in-use
// flag and node name), its mailbox sector 2+2i (the message for that node).
// Integers of the header are big-endian. The layout is sbd's since 2013.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace corvane::collectors::sbd {

struct SbdHeader {
  std::uint32_t version = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t slots = 0;
  std::uint32_t sectorSize = 0;
  std::uint32_t watchdogTimeout = 0;
  std::uint32_t allocateTimeout = 0;
  std::uint32_t loopTimeout = 0;
  std::uint32_t msgwaitTimeout = 0;
};

// The message kinds of a mailbox, by their number on disk.
inline constexpr std::array<std::string_view, 6> kMessageNames{"clear", "test", "reset", "off", "exit", "crashdump"};

struct SbdSlot {
  std::uint32_t index = 0;
  std::string node;
  // The mailbox's command byte as stored (signed, as sbd keeps it); an index
  // into kMessageNames when 0..5, any other value is a message sbd does not
  // know either.
  int message = 0;
};

struct SbdDevice {
  SbdHeader header;
  // The allocated slots only, in slot order.
  std::vector<SbdSlot> slots;
};

// Decodes the header from the device's first bytes. It is valid when the
// magic is "SBD_SBD_", the version 2 and its sector size the device's own
// (`deviceSectorSize`, which sbd itself insists on too).
utils::Result<SbdHeader> decodeSbdHeader(std::string_view bytes, std::uint32_t deviceSectorSize);

// Bytes from the start of the device that hold the header, every slot and
// every mailbox of `header`.
std::uint64_t sbdAreaSize(const SbdHeader& header);

// Decodes header, slots and mailboxes from the device's first bytes; a
// device shorter than its header's slots need is refused.
utils::Result<SbdDevice> decodeSbdDevice(std::string_view bytes, std::uint32_t deviceSectorSize);

}  // namespace corvane::collectors::sbd
