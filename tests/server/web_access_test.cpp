/*
 * Runs RequestAllowance over a table of rate limits and checks first whether it returns a callable
 * at all, then what that callable answers to requests made in a row.
 */
#include "server/web_access.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace corvane::server {
namespace {

using std::chrono::hours;
using std::chrono::nanoseconds;

// The toolkit limiter's answers to a quick run of requests, well inside one interval.
TEST(RequestAllowance, FollowsTheToolkitsLimiter) {
  struct Case {
    const char* name;
    webconfig::RateLimit limit;
    bool limits;
    std::vector<bool> answers;
  } cases[] = {
      {"no interval: no limit", {nanoseconds(0), 5}, false, {}},
      {"a negative interval: no limit", {-hours(1), 5}, false, {}},
      {"the burst, then refused", {hours(1), 2}, true, {true, true, false, false}},
      {"no burst: every request refused", {hours(1), 0}, true, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto allowed = RequestAllowance(c.limit);
    // An empty function means no limit and must not be called; the rows that expect one list no
    // answers, so the loop is skipped for them.
    ASSERT_EQ(static_cast<bool>(allowed), c.limits);
    for (std::size_t i = 0; i < c.answers.size(); ++i) EXPECT_EQ(allowed(), c.answers[i]) << "request " << i;
  }
}

}  // namespace
}  // namespace corvane::server
