#include "utils/allocator.h"

#include <malloc.h>

#include <cstdlib>

namespace corvane::utils {

namespace {

// Larger than any one buffer of a scrape (the largest is the tool's output).
constexpr int kMmapThreshold = 32 * 1024 * 1024;
// Above the most a scrape holds at once, so a scrape's memory stays for the next.
constexpr int kTrimThreshold = 128 * 1024 * 1024;

bool operatorSet(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

void TuneAllocator() {
  if (operatorSet("GLIBC_TUNABLES")) return;
  if (!operatorSet("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 1);
  if (!operatorSet("MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  if (!operatorSet("MALLOC_TRIM_THRESHOLD_")) mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void ReleaseFreeMemory() { malloc_trim(0); }

}  // namespace corvane::utils
