#include "server/web_access.h"

#include <algorithm>
#include <chrono>

#include "logger/logger.h"
#include "ratelimit/ratelimit.h"

namespace corvane::server {

namespace {

using Clock = std::chrono::steady_clock;

// How long a check may wait for a bcrypt thread: what is left of the answer's
// time, less room for the bcrypt run itself and the answer (a third of it, at
// most 5 s), so a check that waited is still answered in time.
Clock::time_point checkDeadline(Clock::time_point answerBy) {
  if (answerBy == Clock::time_point::max()) return answerBy;
  const auto left = answerBy - Clock::now();
  if (left <= Clock::duration::zero()) return answerBy;
  return answerBy - std::min<Clock::duration>(std::chrono::seconds(5), left / 3);
}

}  // namespace

bool admitRequest(const webconfig::Active& web, const HttpRequest& req, HttpResponse& res) {
  if (!web.auth) return true;
  const auto checkBy = checkDeadline(req.answerBy);
  if (web.auth->Check(req.header("Authorization"), checkBy)) return true;
  LOG_DEBUG("Request not authenticated", {{"remote_ip", req.remoteAddr}, {"path", req.path}});
  res = PlainError(401, "Unauthorized\n");
  res.setHeader("WWW-Authenticate", "Basic");
  return false;
}

void addConfiguredHeaders(const webconfig::Active& web, HttpResponse& res) {
  for (const auto& [name, value] : web.config.headers) {
    if (res.header(name).empty()) res.headers.emplace_back(name, value);
  }
}

std::function<bool()> RequestAllowance(const webconfig::RateLimit& limit) {
  if (limit.interval <= std::chrono::nanoseconds::zero()) return {};
  if (limit.burst <= 0) return [] { return false; };
  auto bucket = std::make_shared<ratelimit::RateLimiter>(limit.burst, limit.interval);
  return [bucket] { return !bucket->Get(); };
}

HttpPolicy WebPolicy(std::shared_ptr<webconfig::Watcher> web) {
  if (!web) return {};
  HttpPolicy policy;
  // Made once, from the file as it was at start, as the toolkit makes its limiter.
  auto allowed = RequestAllowance(web->Current()->config.rateLimit);
  policy.wrap = [web, allowed](const HttpRequest& req, const NextHandler& next) {
    const std::shared_ptr<const webconfig::Active> active = web->Current();
    HttpResponse res;
    // Before authentication: a flood of requests costs no bcrypt runs.
    if (allowed && !allowed()) {
      res = PlainError(429, "Too Many Requests\n");
    } else if (admitRequest(*active, req, res)) {
      res = next(req);
    }
    addConfiguredHeaders(*active, res);
    return res;
  };
  if (web->Tls()) policy.tls = [web] { return web->Current()->tls; };
  return policy;
}

}  // namespace corvane::server
