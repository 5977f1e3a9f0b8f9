#include "ratelimit/ratelimit.h"

namespace corvane::ratelimit {

const utils::Error ErrLimitMustBePositive = utils::Error::New("limit must be greater than zero");
const utils::Error ErrInvalidLimit = utils::Error::New("invalid limit");
const utils::Error ErrRateLimited = utils::Error::New("rate limited");

utils::Result<std::shared_ptr<RateLimiter>> NewRateLimiter(std::chrono::nanoseconds interval, std::int64_t size) {
  if (size <= 0) return {nullptr, ErrLimitMustBePositive};
  if (interval <= std::chrono::nanoseconds::zero()) return {nullptr, ErrInvalidLimit};
  auto limiter = std::make_shared<RateLimiter>(size);
  limiter->ticker_ = std::thread([limiter = limiter.get(), interval] { limiter->startRefreshTokens(interval); });
  return {std::move(limiter), {}};
}

namespace {
using Clock = std::chrono::steady_clock;

// An interval of centuries must not wrap the deadline into the past.
Clock::time_point after(Clock::time_point t, std::chrono::nanoseconds interval) {
  if (t.time_since_epoch() > Clock::duration::max() - interval) return Clock::time_point::max();
  return t + interval;
}
}  // namespace

Clock::time_point nextTick(Clock::time_point previous, Clock::time_point now, std::chrono::nanoseconds interval) {
  auto next = after(previous, interval);
  return next > now ? next : after(now, interval);
}

RateLimiter::RateLimiter(std::int64_t size) : tokens_(size), size_(size) {}

RateLimiter::~RateLimiter() { Stop(); }

utils::Error RateLimiter::Get() {
  std::lock_guard lock(mu_);
  if (closed_ || tokens_ == 0) return ErrRateLimited;
  --tokens_;
  return {};
}

void RateLimiter::Refill() {
  std::lock_guard lock(mu_);
  if (tokens_ < size_) ++tokens_;
}

void RateLimiter::Stop() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  stopRequested_.notify_all();
  std::call_once(joined_, [this] {
    if (ticker_.joinable()) ticker_.join();
  });
}

void RateLimiter::startRefreshTokens(std::chrono::nanoseconds interval) {
  auto due = after(Clock::now(), interval);
  std::unique_lock lock(mu_);
  while (!stopRequested_.wait_until(lock, due, [this] { return closed_; })) {
    if (tokens_ < size_) ++tokens_;
    due = nextTick(due, Clock::now(), interval);
  }
}

}  // namespace corvane::ratelimit
