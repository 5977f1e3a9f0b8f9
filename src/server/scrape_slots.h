// ScrapeSlots: bounds how many scrapes decode, gather and encode at once. A
// scrape of a large cluster holds megabytes while it does, and more scrapes at
// once than there are cores only add memory, not speed; the others wait their
// turn. Waiting for the status tool takes no slot: the slot is taken once the
// tool's output is in.
#pragma once

#include <chrono>
#include <cstddef>
#include <semaphore>
#include <utility>

namespace corvane::server {

class ScrapeSlots {
 public:
  // A limit of 0 is taken as 1.
  explicit ScrapeSlots(std::size_t limit);

  // One slot, given back when it goes out of scope; empty when none was had.
  class Slot {
   public:
    Slot() = default;
    explicit Slot(ScrapeSlots& slots) : slots_(&slots) {}
    ~Slot() { reset(); }
    Slot(Slot&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    Slot& operator=(Slot&& other) noexcept {
      if (this != &other) {
        reset();
        slots_ = std::exchange(other.slots_, nullptr);
      }
      return *this;
    }
    explicit operator bool() const { return slots_ != nullptr; }
    void reset() {
      if (slots_) std::exchange(slots_, nullptr)->release();
    }

   private:
    ScrapeSlots* slots_ = nullptr;
  };

  // Waits for a free slot.
  [[nodiscard]] Slot Take();
  // Waits for a free slot until `deadline`; an empty slot if it passed first.
  [[nodiscard]] Slot TakeUntil(std::chrono::steady_clock::time_point deadline);

  std::size_t Limit() const { return limit_; }

 private:
  void release();

  const std::size_t limit_;
  std::counting_semaphore<> free_;
};

// One slot per core.
std::size_t DefaultScrapeSlots();

}  // namespace corvane::server
