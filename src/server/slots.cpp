/*
 * Counts free places with a semaphore: taking one lowers the count, and the returned Slot raises
 * it again through release.
 */
#include "server/slots.h"

#include <algorithm>
#include <thread>

namespace corvane::server {

Slots::Slots(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)), free_(static_cast<std::ptrdiff_t>(limit_)) {}

Slots::Slot Slots::Take() {
  free_.acquire();
  return Slot(*this);
}

Slots::Slot Slots::TakeUntil(std::chrono::steady_clock::time_point deadline) {
  if (!free_.try_acquire_until(deadline)) return {};
  return Slot(*this);
}

Slots::Slot Slots::TryTake() {
  if (!free_.try_acquire()) return {};
  return Slot(*this);
}

void Slots::release() { free_.release(); }

// hardware_concurrency may return 0 when the count is unknown.
std::size_t DefaultScrapeSlots() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace corvane::server
