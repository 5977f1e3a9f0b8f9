// What the web configuration asks of every request, checked on a handler
// thread before any route sees it: its rate_limit (429 past it), then basic
// authentication (which comes before the metrics path's own rate limiter),
// and the configured headers on every answer; laid around the routes as the
// HTTP engine's policy.
#pragma once

#include <functional>
#include <memory>

#include "server/http.h"
#include "server/http_server.h"
#include "webconfig/watcher.h"

namespace corvane::server {

// False when the request may not be served; `res` is then the 401 answer,
// which does not say what was wrong.
bool admitRequest(const webconfig::Active& web, const HttpRequest& req, HttpResponse& res);

// Adds each configured header the response does not set itself.
void addConfiguredHeaders(const webconfig::Active& web, HttpResponse& res);

// Whether one more request may be served under the file's rate_limit; null
// when it limits nothing.
std::function<bool()> RequestAllowance(const webconfig::RateLimit& limit);

// The wrapper of the web configuration `web` (its configuration in force,
// looked at once per request) and its TLS contexts; `web` null: no policy.
HttpPolicy WebPolicy(std::shared_ptr<webconfig::Watcher> web);

}  // namespace corvane::server
