/*
 * Builds the middleware that asks a shared limiter about each request and answers 429 when the
 * limiter returns an error.
 */
#include "server/ratelimit_middleware.h"

#include "logger/logger.h"
#include "utils/clamp_int.h"

namespace corvane::server {

HandlerFunc Ratelimit(std::shared_ptr<ratelimit::RateLimiter> limiter, std::chrono::nanoseconds interval,
                      std::int64_t size) {
  // The chain still gets a handler here, so a failed set-up refuses requests and Get is not called
  // on a null pointer.
  if (!limiter) {
    LOG_ERROR("Rate limiter cannot be nil");
    return [](Request& r) {
      r.Error = utils::Error::New("rate limiter not properly configured");
      r.Fail(500);
    };
  }
  LOG_INFO("Rate limiting middleware initialized", {{"interval", interval}, {"size", utils::ClampToInt(size)}});
  return [limiter = std::move(limiter)](Request& r) {
    auto err = limiter->Get();
    if (!err) return;
    const HttpRequest& in = *r.Request;
    LOG_WARN("Rate limit exceeded", {{"client_ip", in.remoteAddr},
                                     {"user_agent", in.header("User-Agent")},
                                     {"request_path", in.path},
                                     {"method", in.method},
                                     {"error", err}});
    // Error is set before Fail, which would otherwise make up its own text from the status.
    r.Error = utils::Error::Wrap("rate limit exceeded", err);
    r.Fail(429);
  };
}

}  // namespace corvane::server
