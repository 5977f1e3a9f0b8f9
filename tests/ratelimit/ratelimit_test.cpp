/*
 * Tests a token bucket that starts full, gives one token per Get and gains one token per interval
 * until it is full again. Most tests build a RateLimiter on a FakeClock, so time moves only when
 * the test adds to clock.t, and drain() can count exactly how many calls pass. Get returns an
 * error object that tests false when a token was taken. NewRateLimiter, which checks its arguments
 * and uses the real clock, is covered by the first and last tests.
 */
#include "ratelimit/ratelimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvane::ratelimit {
namespace {

using namespace std::chrono_literals;

// ASSERT macros need a function that returns void, so a failed construction is only recorded here
// and the pointer is returned all the same.
std::shared_ptr<RateLimiter> mustNew(std::chrono::nanoseconds interval, std::int64_t size) {
  auto [limiter, err] = NewRateLimiter(interval, size);
  EXPECT_FALSE(err) << err.text();
  return limiter;
}

// Makes all the attempts and does not stop at the first refusal, so asking for more than the
// bucket holds also shows that nothing extra is handed out: 10 attempts on 5 tokens give 5.
int drain(RateLimiter& limiter, int attempts) {
  int passed = 0;
  for (int i = 0; i < attempts; ++i) {
    if (!limiter.Get()) ++passed;
  }
  return passed;
}

// A clock the test moves by hand, so no refill lands mid-count.
struct FakeClock {
  RateLimiter::Clock::time_point t = RateLimiter::Clock::time_point{} + 1h;
  RateLimiter::Now now() {
    // Captures the object and not the current value of t, so a bucket sees each step of the clock
    // at its next call. The FakeClock must therefore outlive the bucket and stay where it is,
    // which is why tests declare it first.
    return [this] { return t; };
  }
};

TEST(NewRateLimiter, RejectsBadValuesSizeFirst) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds interval;
    std::int64_t size;
    const utils::Error& want;
  } cases[] = {
      {"zero size", 1s, 0, ErrLimitMustBePositive},           {"negative size", 1s, -5, ErrLimitMustBePositive},
      {"both bad: size wins", 0s, 0, ErrLimitMustBePositive}, {"zero interval", 0s, 100, ErrInvalidLimit},
      {"negative interval", -1s, 100, ErrInvalidLimit},
  };
  for (const auto& c : cases) {
    auto [limiter, err] = NewRateLimiter(c.interval, c.size);
    EXPECT_TRUE(err.is(c.want)) << c.name << ": " << err.text();
    EXPECT_EQ(limiter, nullptr) << c.name;
  }
  EXPECT_EQ(ErrLimitMustBePositive.text(), "limit must be greater than zero");
  EXPECT_EQ(ErrInvalidLimit.text(), "invalid limit");
  EXPECT_EQ(ErrRateLimited.text(), "rate limited");
}

TEST(RateLimiter, StartsFullAndRefusesOnceEmpty) {
  for (std::int64_t size : {1, 100}) {
    FakeClock clock;
    RateLimiter bucket(size, 1s, clock.now());
    EXPECT_EQ(drain(bucket, static_cast<int>(size)), size);
    auto err = bucket.Get();
    EXPECT_TRUE(err.is(ErrRateLimited)) << "size " << size << ": " << err.text();
  }
}

// Tokens fall due on a grid from the start; what falls due while the bucket
// is full is dropped, never saved up as a burst.
TEST(RateLimiter, RefillsOneTokenPerIntervalFromTheClock) {
  // The grid has points at 1 s, 2 s, 3 s and so on after the start. Two waits of 600 ms reach 1.2
  // s and pass one point, so one token; 2500 ms passes two. With size 2 and nothing drained, ten
  // points pass in 10 s and the count stays at 2.
  struct Case {
    const char* name;
    std::int64_t size;
    int drained;                                  // tokens taken at the start
    std::vector<std::chrono::nanoseconds> waits;  // clock steps before the count
    int want;                                     // tokens then available
  } cases[] = {
      {"nothing before the first interval", 3, 3, {999ms}, 0},
      {"one interval, one token", 3, 3, {1s}, 1},
      {"parts of intervals add up on the grid", 3, 3, {600ms, 600ms}, 1},
      {"two and a half intervals, two tokens", 3, 3, {2500ms}, 2},
      {"a long idle time fills to size only", 3, 3, {1h}, 3},
      {"ticks while full are dropped", 2, 0, {10s}, 2},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    RateLimiter bucket(c.size, 1s, clock.now());
    EXPECT_EQ(drain(bucket, c.drained), c.drained) << c.name;
    for (auto w : c.waits) clock.t += w;
    // 100 attempts exceed every size in the table, so the result is limited by the tokens and not
    // by the number of calls.
    EXPECT_EQ(drain(bucket, 100), c.want) << c.name;
  }
}

TEST(RateLimiter, AfterTheBurstOneMorePerInterval) {
  FakeClock clock;
  RateLimiter bucket(100, 1s, clock.now());
  EXPECT_EQ(drain(bucket, 101), 100);
  clock.t += 1s;
  EXPECT_EQ(drain(bucket, 5), 1);
  // The clock now stands at 1.5 s. The token due at 1 s is already spent and the next falls due at
  // 2 s.
  clock.t += 500ms;
  EXPECT_EQ(drain(bucket, 5), 0);
}

TEST(RateLimiter, ExtremeIntervalsNeitherOverflowNorStall) {
  FakeClock clock;
  RateLimiter tiny(5, 1ns, clock.now());
  EXPECT_EQ(drain(tiny, 10), 5);
  // A hundred years is about 3.15e18 intervals of 1 ns. That still fits a signed 64-bit count, but
  // adding the tokens one at a time would never finish, so the refill has to be computed and
  // capped at 5.
  clock.t += std::chrono::hours(24 * 365 * 100);
  EXPECT_EQ(drain(tiny, 10), 5);

  // The longest interval is about 292 years. The clock already stands past its epoch, so start
  // plus interval does not fit in 64 bits of nanoseconds; a wrapped sum would look long overdue
  // and hand out a token.
  RateLimiter huge(1, std::chrono::nanoseconds::max(), clock.now());
  EXPECT_EQ(drain(huge, 2), 1);
  clock.t += std::chrono::hours(24 * 365 * 100);
  EXPECT_EQ(drain(huge, 2), 0);
}

TEST(RateLimiter, StopClosesTheBucket) {
  FakeClock clock;
  auto limiter = std::make_shared<RateLimiter>(5, 10ms, clock.now());
  // The bucket is still full at this point, so the refusal comes from the stop and not from a lack
  // of tokens. The 1 s step below spans 100 intervals and must not reopen it.
  limiter->Stop();
  EXPECT_TRUE(limiter->Get().is(ErrRateLimited));
  clock.t += 1s;
  EXPECT_TRUE(limiter->Get().is(ErrRateLimited)) << "a stopped bucket stays closed";
  limiter->Stop();  // a second Stop is harmless
}

TEST(RateLimiter, ConcurrentTakersShareTheBucket) {
  FakeClock clock;
  RateLimiter bucket(1000, 1h, clock.now());
  std::atomic<int> passed{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < 4; ++t) {
    // Four threads make 1600 attempts on 1000 tokens while the clock stands still. More than 1000
    // passes would mean a token was given twice, fewer that one was lost. The threads only read
    // clock.t, so it needs no lock.
    takers.emplace_back([&] { passed += drain(bucket, 400); });
  }
  for (auto& t : takers) t.join();
  EXPECT_EQ(passed.load(), 1000);
}

TEST(NewRateLimiter, RefillsFromTheSteadyClock) {
  auto limiter = mustNew(20ms, 1);
  EXPECT_FALSE(limiter->Get());
  // Bounded only so that a bucket that never refills fails instead of hanging.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  bool refilled = false;
  while (!refilled && std::chrono::steady_clock::now() < deadline) {
    refilled = !limiter->Get();
    if (!refilled) std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(refilled) << "no token came back after an interval";
}

}  // namespace
}  // namespace corvane::ratelimit
