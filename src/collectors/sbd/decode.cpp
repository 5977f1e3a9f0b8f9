/*
 * Decodes an SBD device from a buffer of its first bytes, header first, then the slots the header
 * counts. Each length is checked before the bytes behind it are read, because the small helpers
 * check nothing themselves. The first failed check returns an error that gives the reason, and no
 * partly decoded device is returned.
 */
#include "collectors/sbd/decode.h"

#include <cstring>

namespace corvane::collectors::sbd {

namespace {

constexpr std::string_view kMagic = "SBD_SBD_";
constexpr std::uint32_t kVersion = 2;
// Offsets in the header sector; the 32-bit fields follow two bytes of padding.
constexpr std::size_t kVersionAt = 8, kSlotsAt = 9, kSectorSizeAt = 12, kWatchdogAt = 16, kAllocateAt = 20,
                      kLoopAt = 24, kMsgwaitAt = 28, kMinorAt = 32, kHeaderBytes = 52;
// A node name is at most 63 bytes and a NUL.
constexpr std::size_t kNameBytes = 64;

// The bytes 00 00 02 00 give 512. Going through unsigned char keeps a byte of 0x80 or more from
// being sign-extended; the caller makes sure that four bytes are there.
std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

std::uint32_t byte(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// A start beyond the end makes substr throw, so decodeSbdDevice compares the buffer with
// sbdAreaSize first.
std::string_view sector(std::string_view bytes, std::uint64_t index, std::uint32_t size) {
  return bytes.substr(static_cast<std::size_t>(index * size), size);
}

}  // namespace

utils::Result<SbdHeader> decodeSbdHeader(std::string_view bytes, std::uint32_t deviceSectorSize) {
  // Together with the next check this puts all the header offsets inside the buffer.
  if (deviceSectorSize < kHeaderBytes) {
    return {{}, utils::Error::New("sector size " + std::to_string(deviceSectorSize) + " is too small for a header")};
  }
  if (bytes.size() < deviceSectorSize) {
    return {{}, utils::Error::New("truncated: " + std::to_string(bytes.size()) + " bytes, the header sector needs " +
                                  std::to_string(deviceSectorSize))};
  }
  if (bytes.substr(0, kMagic.size()) != kMagic) return {{}, utils::Error::New("no SBD header (magic not found)")};
  SbdHeader h;
  h.version = byte(bytes, kVersionAt);
  h.slots = byte(bytes, kSlotsAt);
  h.sectorSize = bigEndian32(bytes, kSectorSizeAt);
  h.watchdogTimeout = bigEndian32(bytes, kWatchdogAt);
  h.allocateTimeout = bigEndian32(bytes, kAllocateAt);
  h.loopTimeout = bigEndian32(bytes, kLoopAt);
  h.msgwaitTimeout = bigEndian32(bytes, kMsgwaitAt);
  h.minorVersion = byte(bytes, kMinorAt);
  if (h.version != kVersion) {
    return {{}, utils::Error::New("header version " + std::to_string(h.version) + ", not " + std::to_string(kVersion))};
  }
  // Slots are located by sector size, so a differing one would put them at the wrong offsets.
  if (h.sectorSize != deviceSectorSize) {
    return {{}, utils::Error::New("header sector size " + std::to_string(h.sectorSize) + " is not the device's " +
                                  std::to_string(deviceSectorSize))};
  }
  return {h, {}};
}

// With 255 slots of 512 bytes this is 511 sectors, 261632 bytes; the 64-bit product cannot
// overflow.
std::uint64_t sbdAreaSize(const SbdHeader& header) {
  return (1 + 2 * static_cast<std::uint64_t>(header.slots)) * header.sectorSize;
}

utils::Result<SbdDevice> decodeSbdDevice(std::string_view bytes, std::uint32_t deviceSectorSize) {
  auto header = decodeSbdHeader(bytes, deviceSectorSize);
  if (header.err) return {{}, header.err};
  SbdDevice device{header.value, {}};
  const std::uint64_t need = sbdAreaSize(device.header);
  if (bytes.size() < need) {
    return {{}, utils::Error::New("the header's " + std::to_string(device.header.slots) + " slots need " +
                                  std::to_string(need) + " bytes, the device has " + std::to_string(bytes.size()))};
  }
  for (std::uint32_t i = 0; i < device.header.slots; ++i) {
    // Slot 0 is sector 1 with its mailbox in sector 2, slot 3 is sector 7 with its mailbox in
    // sector 8.
    const std::string_view node = sector(bytes, 1 + 2 * std::uint64_t{i}, deviceSectorSize);
    // sbd's allocation and lookup take any non-zero flag as in use.
    if (node[0] == 0) continue;
    const std::string_view field = node.substr(1, kNameBytes);
    // Without a NUL, find returns npos and the name is cut at 63 bytes.
    const std::string_view name = field.substr(0, std::min(field.find('\0'), kNameBytes - 1));
    const std::string_view mailbox = sector(bytes, 2 + 2 * std::uint64_t{i}, deviceSectorSize);
    // The index is stored because free slots are skipped, so a position in the list says nothing
    // about the slot. A command byte of 0xFF becomes -1.
    device.slots.push_back({i, std::string(name), static_cast<signed char>(mailbox[0])});
  }
  return {std::move(device), {}};
}

}  // namespace corvane::collectors::sbd
