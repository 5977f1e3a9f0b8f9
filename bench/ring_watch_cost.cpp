// What crm_mon's membership signal costs a scrape: RingWatch reads against a
// running Corosync, warm handles, as a scrape makes them. Prints one JSON
// object: wall time per read (median, 90th percentile) and this process's
// CPU per read (the caller and the worker thread together). Run it where a
// Corosync answers (bench/ring_watch_cost.py starts one); bounded in count.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "corosync_client/ring_watch.h"

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  corvane::corosync_client::RingWatch watch(corvane::corosync_client::NewLibraries(), std::chrono::seconds(1));
  // The handles open on the first read, as they do on a scrape's.
  if (!watch.read(Clock::now() + std::chrono::seconds(5))) {
    std::fprintf(stderr, "Corosync does not answer\n");
    return 1;
  }
  std::vector<double> took;
  took.reserve(reads);
  const double cpu0 = cpuSeconds();
  for (int i = 0; i < reads; ++i) {
    const auto start = Clock::now();
    if (!watch.read(start + std::chrono::seconds(5))) {
      std::fprintf(stderr, "read %d: no answer\n", i);
      return 1;
    }
    took.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double cpu = cpuSeconds() - cpu0;
  std::sort(took.begin(), took.end());
  std::printf("{\"reads\": %d, \"wall_median_us\": %.1f, \"wall_p90_us\": %.1f, \"cpu_per_read_us\": %.1f}\n", reads,
              took[took.size() / 2] * 1e6, took[took.size() * 9 / 10] * 1e6, cpu / reads * 1e6);
  return 0;
}
