// Reading an SBD device's header, slots and mailboxes from the block device,
// read-only and past the page cache (O_RDONLY|O_DIRECT, as sbd reads it, so
// what another node wrote is seen), into a buffer aligned to the device's
// sector size. The bytes are decoded elsewhere (decode.h).
//
// A read runs on a task of its own, one device path at a time, and scrapes
// wait for it as a SingleCall (single_call.h): scrapes that come together
// share one read, each until its own deadline, so a device that hangs (a lost
// path to the storage) costs a scrape no more than its time; once a read has
// outlived a scrape's deadline, scrapes fail at once until it returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "collector_kit/single_call.h"
#include "utils/error.h"

namespace corvane::collectors::sbd {

using kit::SingleCall;
namespace single_call = kit::single_call;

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

// A scrape's read of the device at `path`, joined or started on a task of
// its own; the scrape waits for it until `deadline`.
class PendingRead {
 public:
  PendingRead(const std::string& path, std::chrono::steady_clock::time_point deadline);
  // The read's outcome, or an error once the deadline passes first or when
  // an earlier read still hangs.
  DeviceBytes wait();

 private:
  std::string path_;
  SingleCall<DeviceBytes>::Request request_;
};

}  // namespace corvane::collectors::sbd
