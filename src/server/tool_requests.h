// What the routes that wait for the status tool (the metrics path, /xml and
// /html) share: a bound on how many such requests are in progress (a Slots
// the server holds), so a flood is answered 503 at once instead of queueing
// threads, and the request context each one hands down: the deadline its
// tool run must keep and the signal that its client has gone.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "server/http.h"
#include "utils/request_context.h"

namespace corvane::server {

// The answer to a request of a tool route beyond `limit` requests in
// progress: "Limit of concurrent requests reached (40), try again later."
std::string InFlightRefusal(std::size_t limit);

struct ToolLimits {
  // The longest a request waits for the tool.
  std::chrono::nanoseconds crmMonTimeout = std::chrono::seconds(30);
  // Taken from the scraper's own timeout, to leave it time to receive the answer.
  std::chrono::nanoseconds scrapeTimeoutOffset = std::chrono::milliseconds(500);
  // Kept free before the server's write limit, for decoding and writing the answer.
  std::chrono::nanoseconds writeMargin = std::chrono::seconds(1);
};

// The scraper's timeout header; its value in seconds, a decimal number.
inline constexpr const char* kScrapeTimeoutHeader = "X-Prometheus-Scrape-Timeout-Seconds";

// The context for a request of a tool route, made at `now`: the earliest of
// the tool's own limit, the server's write limit less the margin, and the
// scraper's timeout less the offset (when the header holds a positive
// number; otherwise it is ignored with a debug line).
utils::RequestContext toolContext(const HttpRequest& r, const ToolLimits& limits,
                                  std::chrono::steady_clock::time_point now);

}  // namespace corvane::server
