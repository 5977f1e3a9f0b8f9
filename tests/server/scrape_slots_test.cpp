/*
 * Runs six threads against the slot limiter to record the highest number of simultaneous holders,
 * then checks that a limit of zero acts as one.
 */
#include "server/scrape_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace corvane::server {
namespace {

TEST(ScrapeSlots, NeverMoreHoldersThanTheLimit) {
  for (std::size_t limit : {1u, 2u, 3u}) {
    ScrapeSlots slots(limit);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> scrapers;
    for (int t = 0; t < 6; ++t) {
      scrapers.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
          auto slot = slots.Take();
          int now = ++inside;
          int seen = most.load();
          // A failed exchange reloads seen, so the loop ends once this thread's count is stored or
          // another has stored one at least as high.
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          --inside;
        }
      });
    }
    for (auto& t : scrapers) t.join();
    EXPECT_LE(most.load(), static_cast<int>(limit)) << "limit " << limit;
    EXPECT_GE(most.load(), 1);
  }
}

TEST(ScrapeSlots, ALimitOfZeroStillLetsOneThrough) {
  ScrapeSlots slots(0);
  EXPECT_EQ(slots.Limit(), 1u);
  auto slot = slots.Take();
}

}  // namespace
}  // namespace corvane::server
