// RateLimiter: a token bucket. It starts full with `size` tokens and gains one
// token per interval, so `size` is the burst and one request per interval the
// sustained rate. Taking a token never waits.
//
// The bucket is refilled when a token is asked for, from the time passed since
// the last refill, so an idle bucket costs nothing however short the interval.
// Tokens are due on a fixed grid from the bucket's creation; the ones that fall
// due while the bucket is full are dropped, as a ticking refill would drop them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "utils/error.h"

namespace corvane::ratelimit {

// "limit must be greater than zero": the bucket size was zero or negative.
extern const utils::Error ErrLimitMustBePositive;
// "invalid limit": the refill interval was zero or negative.
extern const utils::Error ErrInvalidLimit;
// "rate limited": no token was available.
extern const utils::Error ErrRateLimited;

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // A full bucket; `now` reads the clock (tests pass their own). Expects
  // size > 0 and interval > 0, as NewRateLimiter checks.
  RateLimiter(std::int64_t size, std::chrono::nanoseconds interval, Now now = Clock::now);
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  // Takes one token: no error, or ErrRateLimited when the bucket is empty or stopped.
  utils::Error Get();
  // Closes the bucket; later Gets are refused. Idempotent.
  void Stop();

 private:
  void refill(Clock::time_point now);

  std::mutex mu_;
  const Now now_;
  const std::chrono::nanoseconds interval_;
  const std::int64_t size_;
  std::int64_t tokens_;
  Clock::time_point due_;  // the grid point from which the next token counts
  bool closed_ = false;
};

// Checks the values (size first) and returns a full bucket.
utils::Result<std::shared_ptr<RateLimiter>> NewRateLimiter(std::chrono::nanoseconds interval, std::int64_t size);

}  // namespace corvane::ratelimit
