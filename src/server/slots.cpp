/*
 * A counter under a mutex. The three ways of taking differ only in how long they wait for it to
 * rise above zero, and each non-empty Slot raises it again through release, which wakes one
 * waiter.
 */
#include "server/slots.h"

#include <algorithm>
#include <thread>

namespace corvane::server {

Slots::Slots(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)), free_(limit_) {}

Slots::Slot Slots::Take() {
  std::unique_lock lock(mu_);
  freed_.wait(lock, [this] { return free_ > 0; });
  --free_;
  return Slot(*this);
}

Slots::Slot Slots::TakeUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  if (!freed_.wait_until(lock, deadline, [this] { return free_ > 0; })) return {};
  --free_;
  return Slot(*this);
}

Slots::Slot Slots::TryTake() {
  std::lock_guard lock(mu_);
  if (free_ == 0) return {};
  --free_;
  return Slot(*this);
}

void Slots::release() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  freed_.notify_one();
}

// hardware_concurrency gives 0 when the number of cores is unknown; that becomes 1.
std::size_t DefaultScrapeSlots() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace corvane::server
