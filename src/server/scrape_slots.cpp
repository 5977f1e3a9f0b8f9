/*
 * Holds a caller of Take back until a slot is free, and wakes one waiter for each slot given back.
 */
#include "server/scrape_slots.h"

#include <algorithm>
#include <thread>

namespace corvane::server {

ScrapeSlots::ScrapeSlots(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

ScrapeSlots::Slot ScrapeSlots::Take() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return inUse_ < limit_; });
  ++inUse_;
  return Slot(*this);
}

void ScrapeSlots::release() {
  std::lock_guard lock(mu_);
  --inUse_;
  cv_.notify_one();
}

// hardware_concurrency may return 0 when the number is not known, hence the floor of 1.
std::size_t DefaultScrapeSlots() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace corvane::server
