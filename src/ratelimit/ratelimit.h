// RateLimiter: a token bucket. It starts full with `size` tokens and gains one
// token per interval from its own refill task, so `size` is the burst and one
// request per interval the sustained rate. Taking a token never waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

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
  // A full bucket with no refill task of its own: only Refill adds tokens.
  // NewRateLimiter makes one that refills itself every interval.
  explicit RateLimiter(std::int64_t size);
  ~RateLimiter();
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  // Takes one token: no error, or ErrRateLimited when the bucket is empty or stopped.
  utils::Error Get();
  // One tick of the refill: adds a token if the bucket has room, else drops it.
  void Refill();
  // Stops the refill task and closes the bucket; later Gets are refused. Idempotent.
  void Stop();

 private:
  friend utils::Result<std::shared_ptr<RateLimiter>> NewRateLimiter(std::chrono::nanoseconds, std::int64_t);
  void startRefreshTokens(std::chrono::nanoseconds interval);

  std::mutex mu_;
  std::condition_variable stopRequested_;
  std::int64_t tokens_;
  const std::int64_t size_;
  bool closed_ = false;
  std::thread ticker_;
  std::once_flag joined_;
};

// Checks the values (size first), fills the bucket and starts the refill task.
utils::Result<std::shared_ptr<RateLimiter>> NewRateLimiter(std::chrono::nanoseconds interval, std::int64_t size);

// The refill task's next deadline after the tick due at `previous`, seen at
// `now`. A task that fell behind (a stall, a suspended process) re-bases on
// `now` instead of catching up, so missed ticks never add a burst.
std::chrono::steady_clock::time_point nextTick(std::chrono::steady_clock::time_point previous,
                                               std::chrono::steady_clock::time_point now,
                                               std::chrono::nanoseconds interval);

}  // namespace corvane::ratelimit
