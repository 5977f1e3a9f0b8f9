/*
 * Turns a request into a response in two steps: Route picks either a ready answer or a handler,
 * and RunHandler calls the handler and gives a response even if it throws. The other functions
 * build the refusals and redirects, and ClosingAfter marks an answer as the last on its
 * connection.
 */
#include "server/routing.h"

#include "logger/logger.h"
#include "server/request_parser.h"

namespace corvane::server {

HttpResponse Refusal(int status) {
  return PlainError(status, std::to_string(status) + " " + std::string(statusText(status)));
}

HttpResponse ClosingAfter(HttpResponse res) {
  res.setHeader("Connection", "close");
  return res;
}

HttpResponse RedirectTo(const std::string& location, bool withBody) {
  HttpResponse res;
  res.status = 301;
  res.setHeader("Location", location);
  if (withBody) {
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    std::string escaped;
    // The link stands in a quoted attribute, so quotes are escaped as well as markup: "/a?x=1&y=2"
    // becomes "/a?x=1&amp;y=2".
    for (char c : location) {
      switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&#34;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
      }
    }
    res.body = "<a href=\"" + escaped + "\">Moved Permanently</a>.\n\n";
  }
  return res;
}

Destination Route(const RouteTable& routes, const HttpRequest& req, const TargetParts& target, bool redirectWithBody) {
  // The comparison is on the decoded path, so the clean form is escaped again for the header,
  // while the query is added as it stands: "/a//b?x=1" goes to "/a/b?x=1".
  if (auto clean = CleanPath(req.path); clean != req.path) {
    std::string location = EscapePath(clean);
    if (target.hasQuery) location += "?" + target.query;
    // A field the library could not write; no path that long names a route.
    if (location.size() > RequestParser::kMaxField) return {ClosingAfter(Refusal(414)), nullptr};
    return {RedirectTo(location, redirectWithBody), nullptr};
  }
  if (const Handler* handler = routes.Match(req.path)) return {std::nullopt, handler};
  return {PlainError(404, "404 page not found\n"), nullptr};
}

HttpResponse RunHandler(const Handler& handler, const HttpRequest& req) {
  HttpResponse res;
  try {
    handler(req, res);
  } catch (const std::exception& e) {
    LOG_ERROR("Request handler failed", {{"path", req.path}, {"error", e.what()}});
    // A fresh response replaces whatever the handler had set before it threw.
    res = PlainError(500, "500 Internal Server Error");
  } catch (...) {
    LOG_ERROR("Request handler failed", {{"path", req.path}, {"error", "unknown failure"}});
    res = PlainError(500, "500 Internal Server Error");
  }
  return res;
}

}  // namespace corvane::server
