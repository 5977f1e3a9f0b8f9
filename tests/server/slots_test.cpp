/*
 * Tests the counting gate in Slots from two sides: threads crowd the blocking Take, while
 * single-threaded steps probe TryTake and TakeUntil. The object a call returns is the permit, so a
 * test gives a place back by moving, resetting or dropping that object, not by a release call.
 */
#include "server/slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace corvane::server {
namespace {

TEST(Slots, NeverMoreHoldersThanTheLimit) {
  for (std::size_t limit : {1u, 2u, 3u}) {
    Slots slots(limit);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> scrapers;
    for (int t = 0; t < 6; ++t) {
      scrapers.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
          auto slot = slots.Take();
          int now = ++inside;
          int seen = most.load();
          // A failed exchange reloads `seen`, so the loop ends once this count is stored or
          // another thread has stored one at least as high.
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

TEST(Slots, ALimitOfZeroStillLetsOneThrough) {
  Slots slots(0);
  EXPECT_EQ(slots.Limit(), 1u);
  auto slot = slots.Take();
}

TEST(Slots, TryTakeRefusesAtOnceUntilASlotGoes) {
  Slots slots(2);
  auto a = slots.TryTake();
  auto b = slots.TryTake();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
  EXPECT_FALSE(slots.TryTake());
  {
    // The slot moves into `gone` and is given back at the closing brace, although `a` itself lives
    // on.
    auto gone = std::move(a);
  }
  EXPECT_TRUE(slots.TryTake());  // back to two: the third is let in, then leaves again
  auto c = slots.TryTake();
  EXPECT_TRUE(c);
  EXPECT_FALSE(slots.TryTake());
}

TEST(Slots, TakeUntilGivesUpAtTheDeadline) {
  Slots slots(1);
  auto held = slots.Take();
  EXPECT_FALSE(slots.TakeUntil(std::chrono::steady_clock::now()));
  held.reset();
  EXPECT_TRUE(slots.TakeUntil(std::chrono::steady_clock::now()));
}

}  // namespace
}  // namespace corvane::server
