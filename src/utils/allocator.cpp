#include "utils/allocator.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "utils/unique_fd.h"

namespace corvane::utils {

namespace {

// Larger than any one buffer of a scrape (the largest is the tool's output).
constexpr int kMmapThreshold = 32 * 1024 * 1024;
// Above the most a scrape holds at once, so a scrape's memory stays for the next.
constexpr int kTrimThreshold = 128 * 1024 * 1024;

bool operatorSet(const char* name) { return std::getenv(name) != nullptr; }

// Resident bytes of this process; 0 if unknown.
std::size_t residentBytes() {
  UniqueFd fd(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  char buf[128];
  ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return 0;
  buf[n] = '\0';
  unsigned long size = 0, resident = 0;
  if (std::sscanf(buf, "%lu %lu", &size, &resident) != 2) return 0;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

UsualFootprint& footprint() {
  static UsualFootprint usual(residentBytes());
  return usual;
}

}  // namespace

void TuneAllocator() {
  footprint();  // the size at start, before any scrape
  if (operatorSet("GLIBC_TUNABLES")) return;
  if (!operatorSet("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 1);
  if (!operatorSet("MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  if (!operatorSet("MALLOC_TRIM_THRESHOLD_")) mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void ReleaseFreeMemory() { malloc_trim(0); }

bool UsualFootprint::outsized(std::size_t resident) {
  std::lock_guard lock(mu_);
  const bool far = resident > kFloor && resident / kFactor > usual_;
  if (resident >= usual_) {
    usual_ += (resident - usual_) / 4;
  } else {
    usual_ -= (usual_ - resident) / 4;
  }
  return far;
}

std::size_t UsualFootprint::usual() const {
  std::lock_guard lock(mu_);
  return usual_;
}

std::optional<Trimmed> SettleAfterScrape() {
  static std::atomic<bool> trimming{false};
  const std::size_t resident = residentBytes();
  if (resident == 0 || !footprint().outsized(resident)) return std::nullopt;
  // One trim at a time; scrapes that end meanwhile leave it to that one.
  if (trimming.exchange(true)) return std::nullopt;
  malloc_trim(0);
  trimming.store(false);
  return Trimmed{resident, residentBytes()};
}

}  // namespace corvane::utils
