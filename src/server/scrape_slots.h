// ScrapeSlots: bounds how many scrapes gather and encode at once. A scrape of
// a large cluster holds megabytes while it runs, and more scrapes at once than
// there are cores only add memory, not speed; the others wait their turn.
#pragma once

#include <cstddef>
#include <semaphore>

namespace corvane::server {

class ScrapeSlots {
 public:
  // A limit of 0 is taken as 1.
  explicit ScrapeSlots(std::size_t limit);

  // One slot, given back when it goes out of scope.
  class Slot {
   public:
    explicit Slot(ScrapeSlots& slots) : slots_(&slots) {}
    ~Slot() { slots_->release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    ScrapeSlots* slots_;
  };

  // Waits for a free slot.
  [[nodiscard]] Slot Take();

  std::size_t Limit() const { return limit_; }

 private:
  void release();

  const std::size_t limit_;
  std::counting_semaphore<> free_;
};

// One slot per core.
std::size_t DefaultScrapeSlots();

}  // namespace corvane::server
