/*
 * Get reads the clock, then under the mutex credits the intervals that have passed and takes a
 * token; Stop sets its flag under the same mutex, so a Get that locks later is refused.
 */
#include "ratelimit/ratelimit.h"

namespace corvane::ratelimit {

const utils::Error ErrLimitMustBePositive = utils::Error::New("limit must be greater than zero");
const utils::Error ErrInvalidLimit = utils::Error::New("invalid limit");
const utils::Error ErrRateLimited = utils::Error::New("rate limited");

utils::Result<std::shared_ptr<RateLimiter>> NewRateLimiter(std::chrono::nanoseconds interval, std::int64_t size) {
  if (size <= 0) return {nullptr, ErrLimitMustBePositive};
  if (interval <= std::chrono::nanoseconds::zero()) return {nullptr, ErrInvalidLimit};
  return {std::make_shared<RateLimiter>(size, interval), {}};
}

RateLimiter::RateLimiter(std::int64_t size, std::chrono::nanoseconds interval, Now now)
    : now_(std::move(now)), interval_(interval), size_(size), tokens_(size), due_(now_()) {}

void RateLimiter::refill(Clock::time_point now) {
  // Get reads the clock before it locks, so a thread may bring a time older than the due_ another
  // has just set.
  if (now <= due_) return;
  // Whole intervals since the last grid point; the remainder carries over.
  const auto ticks = (now - due_) / interval_;
  if (ticks <= 0) return;
  due_ += ticks * interval_;  // at most now - due_, so it cannot overflow
  // Compared with the free room, so the sum cannot overflow: with size 5 and 3 tokens, 2 ticks or
  // 7 both give 5.
  tokens_ = ticks >= size_ - tokens_ ? size_ : tokens_ + ticks;
}

utils::Error RateLimiter::Get() {
  const auto now = now_();
  std::lock_guard lock(mu_);
  if (closed_) return ErrRateLimited;
  refill(now);
  if (tokens_ == 0) return ErrRateLimited;
  --tokens_;
  return {};
}

void RateLimiter::Stop() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

}  // namespace corvane::ratelimit
