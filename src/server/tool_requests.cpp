/*
 * Works out how long a request may wait for the tool. The deadline starts at the tool's own limit
 * and can only move earlier, first for the answer's time limit, then for the scraper's header.
 */
#include "server/tool_requests.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "logger/logger.h"

namespace corvane::server {

using Clock = std::chrono::steady_clock;

std::string InFlightRefusal(std::size_t limit) {
  return "Limit of concurrent requests reached (" + std::to_string(limit) + "), try again later.";
}

namespace {

// A positive, finite number of seconds; nothing else.
std::optional<double> positiveSeconds(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The fixed format reads "1e3" as 1 and stops at the "e", so the end check refuses it; "inf" and
  // "nan" do parse, and isfinite refuses them.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

utils::RequestContext toolContext(const HttpRequest& r, const ToolLimits& limits, Clock::time_point now) {
  Clock::time_point deadline = now + limits.crmMonTimeout;
  // The maximum stands for no time limit. With less than the margin left, the deadline already
  // lies before `now`.
  if (r.answerBy != Clock::time_point::max()) deadline = std::min(deadline, r.answerBy - limits.writeMargin);

  if (auto header = r.header(kScrapeTimeoutHeader); !header.empty()) {
    if (auto seconds = positiveSeconds(header)) {
      // Capped at a day, so that no number overflows the clock.
      auto given = std::chrono::duration<double>(std::min(*seconds, 86400.0));
      auto scraper = std::chrono::duration_cast<Clock::duration>(given);
      // An offset that would eat the whole timeout is not taken off.
      if (scraper > limits.scrapeTimeoutOffset) scraper -= std::chrono::duration_cast<Clock::duration>(limits.scrapeTimeoutOffset);
      // With the default limits, a header of 10 gives 9.5 s, 0.3 stays 0.3 s, and 60 gives 59.5 s,
      // which loses to the tool's 30 s.
      deadline = std::min(deadline, now + scraper);
    } else {
      LOG_DEBUG("Ignoring an unusable scrape timeout header", {{"header", kScrapeTimeoutHeader}, {"value", std::string(header)}});
    }
  }
  return utils::RequestContext{deadline, r.clientGone, nullptr, nullptr};
}

}  // namespace corvane::server
