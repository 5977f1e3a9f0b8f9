// Slots: a fixed number of places shared by concurrent requests, each given
// back when its holder goes out of scope. The server keeps two such bounds:
// - the scrape slots, on how many scrapes decode, gather and encode at once.
//   A scrape of a large cluster holds megabytes while it does, and more
//   scrapes at once than there are cores only add memory, not speed; the
//   others wait their turn. Waiting for the status tool takes no slot: the
//   slot is taken once the tool's output is in.
// - the requests of the tool routes in progress: beyond it a request is
//   refused at once instead of queueing a thread (see tool_requests.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace corvane::server {

class Slots {
 public:
  // A limit of 0 is taken as 1.
  explicit Slots(std::size_t limit);

  // One slot, given back when it goes out of scope; empty when none was had.
  class Slot {
   public:
    Slot() = default;
    explicit Slot(Slots& slots) : slots_(&slots) {}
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
    Slots* slots_ = nullptr;
  };

  // Waits for a free slot.
  [[nodiscard]] Slot Take();
  // Waits for a free slot until `deadline`; an empty slot if it passed first.
  [[nodiscard]] Slot TakeUntil(std::chrono::steady_clock::time_point deadline);
  // A free slot, or an empty one at once when all are taken.
  [[nodiscard]] Slot TryTake();

  std::size_t Limit() const { return limit_; }

 private:
  void release();

  const std::size_t limit_;
  // A mutex and a condition, not std::counting_semaphore: GCC 12's semaphore
  // missed a wake-up (a taker slept on with a slot free, seen under ASan), and
  // a scrape would then wait for a free slot forever.
  std::mutex mu_;
  std::condition_variable freed_;
  std::size_t free_;
};

// One scrape slot per core.
std::size_t DefaultScrapeSlots();

}  // namespace corvane::server
