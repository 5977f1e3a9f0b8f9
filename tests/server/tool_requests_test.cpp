/*
 * Checks how toolContext turns a request into a deadline and a cancel signal. Each row sets the
 * timeout header, the time the answer is due and the tool's limits, and names the time that should
 * be left. `now` is passed in, so the results are exact however slowly the test runs.
 */
#include "server/tool_requests.h"

#include <gtest/gtest.h>

#include "logger/capture.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ToolContext, TheEarliestLimitWins) {
  const auto now = Clock::now();
  const ToolLimits defaults;
  struct Case {
    const char* name;
    std::string header;  // empty: no header
    Clock::time_point answerBy;
    ToolLimits limits;
    Clock::duration want;  // from now
    bool ignored;          // the header is ignored with a debug line
  };
  const auto none = Clock::time_point::max();
  // Limits written out give the tool's limit, the offset and the margin. By default a header of 2
  // less the 500 ms offset leaves 1.5 s, which beats 15 s less the 1 s margin and the tool's 30 s.
  // For 0.4 the offset exceeds the timeout, so the full 400 ms stand.
  const Case cases[] = {
      {"nothing but the tool's limit", "", none, defaults, 30s, false},
      {"the write limit less its margin", "", now + 15s, defaults, 14s, false},
      {"the scraper's timeout less the offset", "2", now + 15s, defaults, 1500ms, false},
      {"a fraction", "3.25", none, defaults, 2750ms, false},
      {"spaces around the number", " 2 ", none, defaults, 1500ms, false},
      {"no offset", "2", none, {30s, 0s, 1s}, 2s, false},
      {"an offset that would eat the timeout is not taken", "0.4", none, defaults, 400ms, false},
      {"a scraper more patient than the tool", "100", none, {1s, 500ms, 1s}, 1s, false},
      {"a day at most", "1000000", none, {std::chrono::hours(48), 0s, 1s}, 24h, false},
      {"an exponent", "1e3", none, defaults, 30s, true},
      {"zero", "0", none, defaults, 30s, true},
      {"negative", "-5", none, defaults, 30s, true},
      {"not a number", "soon", none, defaults, 30s, true},
      {"a number with a unit", "10s", none, defaults, 30s, true},
      {"infinity", "inf", none, defaults, 30s, true},
      {"not a number at all", "nan", none, defaults, 30s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r;
    if (!c.header.empty()) r.headers.emplace_back("x-prometheus-scrape-timeout-seconds", c.header);
    r.answerBy = c.answerBy;
    r.clientGone = std::make_shared<utils::CancelSignal>();
    logger::Capture cap(logger::Level::Trace);
    auto ctx = toolContext(r, c.limits, now);
    EXPECT_EQ(ctx.deadline - now, c.want);
    EXPECT_EQ(ctx.cancel, r.clientGone);
    auto ignored = cap.find("Ignoring an unusable scrape timeout header");
    // An unusable header leaves exactly one record, a usable or absent one none.
    ASSERT_EQ(ignored.size(), c.ignored ? 1u : 0u);
    if (c.ignored) {
      EXPECT_EQ(ignored[0].level, logger::Level::Debug);
      EXPECT_EQ(ignored[0].text("value"), c.header);
    }
  }
}

}  // namespace
}  // namespace corvane::server
