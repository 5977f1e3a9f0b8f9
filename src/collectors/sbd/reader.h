// Reading an SBD device's header, slots and mailboxes from the block device,
// read-only and past the page cache (O_RDONLY|O_DIRECT, as sbd reads it, so
// what another node wrote is seen), into a buffer aligned to the device's
// sector size. The bytes are decoded elsewhere (decode.h).
//
// A read runs on a task of its own and the scrape waits for it only until
// its deadline: a device that hangs (a lost path to the storage) costs the
// scrape no more than its time. While a read of a device has not returned,
// no second one of the same device is started.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "utils/error.h"
#include "utils/handover.h"

namespace corvane::collectors::sbd {

struct DeviceBytes {
  // The device could not be opened or read; `bytes` is then empty.
  utils::Error err;
  // The open was refused for want of permission.
  bool accessDenied = false;
  std::uint32_t sectorSize = 0;
  // From offset 0: the header sector and, when it is a valid header, every
  // slot and mailbox it names, as far as the device reaches.
  std::shared_ptr<const char[]> data;
  std::size_t size = 0;

  std::string_view bytes() const { return {data.get(), size}; }
};

// Reads the device at `path` on the calling thread.
DeviceBytes readDevice(const std::string& path);

// A read started on a task of its own.
class PendingRead {
 public:
  explicit PendingRead(const std::string& path);
  // The read's outcome, or an error once `deadline` passes first.
  DeviceBytes wait(std::chrono::steady_clock::time_point deadline);

 private:
  std::shared_ptr<utils::Handover<DeviceBytes>> result_;
};

}  // namespace corvane::collectors::sbd
