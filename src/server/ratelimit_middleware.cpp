#include "server/ratelimit_middleware.h"

#include <mutex>
#include <optional>
#include <utility>

#include "logger/logger.h"
#include "utils/clamp_int.h"

namespace corvane::server {

namespace {

// A flood of refused requests must not flood the log (and rotate it away):
// one line a second at most, with how many were refused since the last one.
class Refusals {
 public:
  // Counts a refusal; what the line written now should say, or 0 for no line.
  int count(std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mu_);
    ++unlogged_;
    if (logged_ && now - *logged_ < std::chrono::seconds(1)) return 0;
    logged_ = now;
    return std::exchange(unlogged_, 0);
  }

 private:
  std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> logged_;
  int unlogged_ = 0;
};

}  // namespace

HandlerFunc Ratelimit(std::shared_ptr<ratelimit::RateLimiter> limiter, std::chrono::nanoseconds interval,
                      std::int64_t size) {
  if (!limiter) {
    LOG_ERROR("Rate limiter cannot be nil");
    return [](Request& r) {
      r.Error = utils::Error::New("rate limiter not properly configured");
      r.Fail(500);
    };
  }
  LOG_INFO("Rate limiting middleware initialized", {{"interval", interval}, {"size", utils::ClampToInt(size)}});
  return [limiter = std::move(limiter), refusals = std::make_shared<Refusals>()](Request& r) {
    auto err = limiter->Get();
    if (!err) return;
    const HttpRequest& in = *r.Request;
    if (int refused = refusals->count(std::chrono::steady_clock::now())) {
      LOG_WARN("Rate limit exceeded", {{"client_ip", in.remoteAddr},
                                       {"user_agent", in.header("User-Agent")},
                                       {"request_path", in.path},
                                       {"method", in.method},
                                       {"refused", refused},
                                       {"error", err}});
    } else {
      r.Unlogged = true;
    }
    r.Error = utils::Error::Wrap("rate limit exceeded", err);
    r.Fail(429);
  };
}

}  // namespace corvane::server
