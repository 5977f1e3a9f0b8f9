#include "ratelimit/ratelimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvane::ratelimit {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<RateLimiter> mustNew(std::chrono::nanoseconds interval, std::int64_t size) {
  auto [limiter, err] = NewRateLimiter(interval, size);
  EXPECT_FALSE(err) << err.text();
  return limiter;
}

int drain(RateLimiter& limiter, int attempts) {
  int passed = 0;
  for (int i = 0; i < attempts; ++i) {
    if (!limiter.Get()) ++passed;
  }
  return passed;
}

// Polls for a token; `limit` only stops a test whose refill never comes.
bool waitForToken(RateLimiter& limiter, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!limiter.Get()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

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

// The bucket's rules, ticked by hand so no refill lands mid-count.
TEST(RateLimiter, StartsFullAndRefusesOnceEmpty) {
  struct Case {
    std::int64_t size;
  } cases[] = {{1}, {100}};
  for (const auto& c : cases) {
    RateLimiter bucket(c.size);
    EXPECT_EQ(drain(bucket, static_cast<int>(c.size)), c.size);
    auto err = bucket.Get();
    EXPECT_TRUE(err.is(ErrRateLimited)) << "size " << c.size << ": " << err.text();
  }
}

TEST(RateLimiter, ATickAddsOneToken) {
  RateLimiter bucket(3);
  EXPECT_EQ(drain(bucket, 4), 3);
  bucket.Refill();
  EXPECT_FALSE(bucket.Get()) << "no token came back after a tick";
  EXPECT_TRUE(bucket.Get().is(ErrRateLimited)) << "a tick must add one token, not refill in bulk";
}

TEST(RateLimiter, NeverHoldsMoreThanSize) {
  RateLimiter bucket(2);
  for (int i = 0; i < 5; ++i) bucket.Refill();  // ticks arrive while the bucket is full
  EXPECT_EQ(drain(bucket, 10), 2);
}

TEST(RateLimiter, ItsOwnTaskRefillsEveryInterval) {
  auto limiter = mustNew(20ms, 1);
  EXPECT_FALSE(limiter->Get());
  EXPECT_TRUE(waitForToken(*limiter, 10s)) << "no token came back after an interval";
}

TEST(NextTick, MissedTicksRebaseInsteadOfBursting) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  const auto interval = std::chrono::nanoseconds(1s);
  struct Case {
    const char* name;
    std::chrono::nanoseconds late;  // how far past the previous tick the task woke
    std::chrono::steady_clock::time_point want;
  } cases[] = {
      {"on time keeps the grid", 1ms, t0 + 1s},
      {"stalled for ten ticks waits a full interval", 10500ms, t0 + 10500ms + 1s},
      {"exactly one interval late", 1s, t0 + 2s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nextTick(t0, t0 + c.late, interval), c.want) << c.name;
  }
  EXPECT_EQ(nextTick(t0, t0, std::chrono::nanoseconds::max()), std::chrono::steady_clock::time_point::max())
      << "a huge interval must not wrap into the past";
}

TEST(RateLimiter, StopClosesTheBucket) {
  auto limiter = mustNew(10ms, 5);
  limiter->Stop();
  EXPECT_TRUE(limiter->Get().is(ErrRateLimited));
  limiter->Refill();
  EXPECT_TRUE(limiter->Get().is(ErrRateLimited)) << "a stopped bucket stays closed";
  limiter->Stop();  // a second Stop is harmless; so is the destructor after it

  RateLimiter bucket(1);
  bucket.Stop();  // without a task of its own
  EXPECT_TRUE(bucket.Get().is(ErrRateLimited));
}

TEST(RateLimiter, ConcurrentTakersShareTheBucket) {
  RateLimiter bucket(1000);
  std::atomic<int> passed{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < 4; ++t) {
    takers.emplace_back([&] { passed += drain(bucket, 400); });
  }
  for (auto& t : takers) t.join();
  EXPECT_EQ(passed.load(), 1000);
}

}  // namespace
}  // namespace corvane::ratelimit
