// Allocator settings for a long-running scraper. Every scrape of a large
// cluster allocates and frees megabytes. The C library's defaults give
// blocks over a moving threshold straight back to the kernel and keep an
// arena per thread; on the machines this runs on a fresh page costs far more
// than reusing one, and every arena keeps a scrape's worth of freed memory.
// So the process keeps freed memory for reuse, in a single arena.
//
// Kept memory is what the largest scrape ever needed, though: one outsized
// status document would leave the process that large for good. So after each
// scrape the resident size is compared with what scrapes usually leave, and
// only a scrape far beyond that gives the free memory back.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

namespace corvane::utils {

// Applies the settings once, early in main. A setting that the operator gave
// through the C library's own environment variables is left alone.
void TuneAllocator();

// Gives the free memory the allocator keeps back to the system. For the rare
// moment a run held far more than any scrape does (output past the limit).
void ReleaseFreeMemory();
// Learns the usual resident size after a scrape and tells an outsized one:
// more than four times the usual and over a floor below which keeping the
// memory costs nothing worth a trim. Every reading, outsized or not, moves
// the usual size a quarter of the way towards it, so a cluster that really
// grew becomes the new usual after a few scrapes instead of being trimmed
// every time.
class UsualFootprint {
 public:
  static constexpr std::size_t kFactor = 4;
  static constexpr std::size_t kFloor = 64u << 20;

  // `start`: the resident size before any scrape.
  explicit UsualFootprint(std::size_t start) : usual_(start) {}
  // Whether `resident` (bytes, read after a scrape) is outsized.
  bool outsized(std::size_t resident);
  std::size_t usual() const;

 private:
  mutable std::mutex mu_;
  std::size_t usual_;
};

// Resident bytes around a trim.
struct Trimmed {
  std::size_t before = 0;
  std::size_t after = 0;
};

// After a scrape: gives free memory back to the system when the process is
// outsized by the rule above, and says so. Costs one read of
// /proc/self/statm otherwise.
std::optional<Trimmed> SettleAfterScrape();

}  // namespace corvane::utils
