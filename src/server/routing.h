// Routing and the engine's own answers, as functions of the request alone:
// no socket, no session. A path not in canonical form is redirected (301) to
// its cleaned form before any route sees it; an unrouted path gets 404; a
// handler that throws gets 500. An answer after which the connection must
// close says so with "Connection: close".
#pragma once

#include <optional>

#include "server/http.h"
#include "server/http_server.h"
#include "server/path_clean.h"

namespace corvane::server {

// "431 Request Header Fields Too Large" and the like, in plain text.
HttpResponse Refusal(int status);

// `res` with "Connection: close": the connection ends after it.
HttpResponse ClosingAfter(HttpResponse res);

// A 301 to `location`; `withBody` adds the short HTML link GET and HEAD get.
HttpResponse RedirectTo(const std::string& location, bool withBody);

// Where a request goes: an answer the server gives itself (a redirect, 404,
// 414), or a route's handler.
struct Destination {
  std::optional<HttpResponse> answer;
  const Handler* handler = nullptr;
};

// `req.path` is the decoded path of `target`; `redirectWithBody` for GET and HEAD.
Destination Route(const RouteTable& routes, const HttpRequest& req, const TargetParts& target, bool redirectWithBody);

// The route's answer; a handler that throws gets a 500.
HttpResponse RunHandler(const Handler& handler, const HttpRequest& req);

}  // namespace corvane::server
