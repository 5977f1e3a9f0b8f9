// The rate-limit middleware of the metrics path: each scrape takes one token
// from the limiter; a scrape that finds none is refused with 429. Refusals
// are logged at most once a second, each line with the number refused since
// the one before.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "ratelimit/ratelimit.h"
#include "server/request.h"

namespace corvane::server {

// `interval` and `size` are the values the limiter was made from, for the
// start-up log line. Without a limiter every request is refused with 500.
HandlerFunc Ratelimit(std::shared_ptr<ratelimit::RateLimiter> limiter, std::chrono::nanoseconds interval,
                      std::int64_t size);

}  // namespace corvane::server
