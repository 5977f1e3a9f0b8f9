/*
 * Checks how a failed request is reported, from the JSON text up to the rate limiting middleware.
 * The first tests cover string quoting, field order and the ErrorResponse body; the next ones call
 * Fail, which fills the response given to createRequest and logs one error line. The last ones run
 * the middleware, whose refusals have the same body and log line. Tests that read the log create a
 * logger::Capture first, because it has to be in place before the code that logs.
 */
#include "server/request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "logger/capture.h"
#include "ratelimit/ratelimit.h"
#include "server/json_writer.h"
#include "server/ratelimit_middleware.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using logger::Kind;
using logger::Level;

// 2024-03-05T08:07:06.5Z
const auto kFixedTime = std::chrono::system_clock::time_point{1709626026s + 500ms};

// The target carries a query and the path doesn't, so the expected "/metrics" in bodies and log
// lines shows that they are taken from path.
HttpRequest scrape() {
  HttpRequest r;
  r.method = "GET";
  r.target = "/metrics?x=1";
  r.path = "/metrics";
  r.remoteAddr = "127.0.0.1:51234";
  r.headers = {{"User-Agent", "Prometheus/2.45"}};
  return r;
}

TEST(QuoteJsonString, EscapesLikeAnHtmlSafeEncoder) {
  struct Case {
    const char* name;
    // A std::string is needed because one input ends in a NUL byte, which a C string would lose.
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "rate limited", R"("rate limited")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"html specials", "<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"short escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"other controls", std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"DEL passes", "\x7f", "\"\x7f\""},
      {"multibyte passes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6\""},
      {"line and paragraph separators", "\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"stray byte",
       "a\xff"
       "b",
       R"("a\ufffdb")"},
      {"truncated sequence", "\xe2\x82", R"("\ufffd\ufffd")"},
      {"overlong slash", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"surrogate half", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteJsonString(c.in), c.want) << c.name;
  }
}

TEST(JsonObject, KeepsInsertionOrder) {
  // Sorting by key would put alpha first. Numbers are written without quotes.
  EXPECT_EQ(JsonObject().add("zeta", 429).add("alpha", "x").add("mid", -1).str(),
            R"({"zeta":429,"alpha":"x","mid":-1})");
  EXPECT_EQ(JsonObject().str(), "{}");
}

TEST(ErrorResponse, EncodesCompactInFieldOrder) {
  // The half second prints as .5, without trailing zeros. The newline after the closing brace
  // belongs to the encoded body.
  ErrorResponse resp{"Too Many Requests", "rate limit exceeded: rate limited", 429, kFixedTime, "/metrics"};
  EXPECT_EQ(resp.encode(), R"({"error":"Too Many Requests","message":"rate limit exceeded: rate limited","status":429,)"
                           R"("timestamp":"2024-03-05T08:07:06.5Z","path":"/metrics"})"
                           "\n");
}

TEST(Fail, WritesJsonBodyStatusAndOneErrorLine) {
  logger::Capture cap(Level::Trace);
  const HttpRequest in = scrape();
  HttpResponse out;
  Request req = createRequest(out, in, {});
  // Fail takes its message from Error, so Error is set before the call. The body gets the escaped
  // text, while the log field keeps < > & as they are.
  req.Error = utils::Error::New("bad <thing> & more");
  req.Fail(503, kFixedTime);

  EXPECT_EQ(out.status, 503);
  EXPECT_EQ(out.header("Content-Type"), "application/json");
  EXPECT_EQ(out.body, R"({"error":"Service Unavailable","message":"bad \u003cthing\u003e \u0026 more","status":503,)"
                      R"("timestamp":"2024-03-05T08:07:06.5Z","path":"/metrics"})"
                      "\n");

  auto recs = cap.find("Request failed");
  // This has to be an ASSERT, since recs[0] is read next.
  ASSERT_EQ(recs.size(), 1u);
  const auto& rec = recs[0];
  EXPECT_EQ(rec.level, Level::Error);
  // The kind is compared besides the text because text() gives "503" for an integer field too.
  struct Want {
    const char* key;
    Kind kind;
    std::string text;
  } wants[] = {
      {"method", Kind::Text, "GET"},
      {"path", Kind::Text, "/metrics"},
      {"remote_ip", Kind::Text, "127.0.0.1:51234"},
      {"user_agent", Kind::Text, "Prometheus/2.45"},
      {"status", Kind::Int, "503"},
      {"error", Kind::Text, "bad <thing> & more"},
  };
  for (const auto& w : wants) {
    ASSERT_TRUE(rec.has(w.key)) << w.key;
    EXPECT_EQ(rec.field(w.key)->kind, w.kind) << w.key;
    EXPECT_EQ(rec.text(w.key), w.text) << w.key;
  }
  // The duration differs from run to run, so just its presence and its 64-bit kind are checked.
  ASSERT_TRUE(rec.has("duration_ms"));
  EXPECT_EQ(rec.field("duration_ms")->kind, Kind::Int64);
}

TEST(Fail, WithoutErrorNamesTheStatusAndStampsTheCurrentTime) {
  logger::Capture cap(Level::Trace);
  HttpRequest in = scrape();
  in.headers.clear();
  HttpResponse out;
  Request req = createRequest(out, in, {});
  req.Fail(500);

  // Fail stores the error it made up in the request, so code that runs after it can see that the
  // request failed.
  EXPECT_EQ(req.Error.text(), "request failed with status 500");
  // The fraction is optional, has at most nine digits and can't end in zero: .5 matches, .500
  // doesn't, and a whole second has no fraction at all.
  static const std::regex body(
      R"re(\{"error":"Internal Server Error","message":"request failed with status 500","status":500,)re"
      R"re("timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z","path":"/metrics"\}\n)re");
  EXPECT_TRUE(std::regex_match(out.body, body)) << out.body;

  auto recs = cap.find("Request failed");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_TRUE(recs[0].has("user_agent")) << "a missing User-Agent is logged as empty, not left out";
  EXPECT_EQ(recs[0].text("user_agent"), "");
}

TEST(Fail, UnknownStatusHasEmptyReason) {
  logger::Capture cap(Level::Trace);
  const HttpRequest in = scrape();
  HttpResponse out;
  Request req = createRequest(out, in, {});
  // 599 has no standard reason phrase. The error field is then an empty string and not left out.
  req.Fail(599, kFixedTime);
  EXPECT_THAT(out.body,
              ::testing::StartsWith(R"({"error":"","message":"request failed with status 599","status":599,)"));
}

TEST(RatelimitMiddleware, PassesWhileTokensLastThenRefusesWith429) {
  logger::Capture cap(Level::Trace);
  // With a single token and an interval of an hour, no refill can come between the two calls
  // below, so the first passes and the second is refused on a slow machine too.
  auto [limiter, err] = ratelimit::NewRateLimiter(1h, 1);
  ASSERT_FALSE(err);
  HandlerFunc middleware = Ratelimit(limiter, 1h, 1);

  auto init = cap.find("Rate limiting middleware initialized");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].level, Level::Info);
  EXPECT_EQ(init[0].field("interval")->kind, Kind::Duration);
  EXPECT_EQ(init[0].field("size")->kind, Kind::Int);
  EXPECT_EQ(init[0].text("size"), "1");

  const HttpRequest in = scrape();
  HttpResponse first;
  Request passed = createRequest(first, in, {});
  middleware(passed);
  EXPECT_FALSE(passed.Error) << passed.Error.text();
  EXPECT_TRUE(first.body.empty()) << "a passing request must be left for the exposition";

  HttpResponse second;
  Request refused = createRequest(second, in, {});
  middleware(refused);
  // The middleware puts its own words in front of the limiter's error, yet is() still finds
  // ErrRateLimited inside. The warning checked below logs the inner error, "rate limited", without
  // that prefix.
  EXPECT_TRUE(refused.Error.is(ratelimit::ErrRateLimited));
  EXPECT_EQ(refused.Error.text(), "rate limit exceeded: rate limited");
  EXPECT_EQ(second.status, 429);
  // The timestamp in the middle is the current time, so the body is compared only before and after
  // it.
  EXPECT_THAT(second.body,
              ::testing::StartsWith(
                  R"({"error":"Too Many Requests","message":"rate limit exceeded: rate limited","status":429,)"));
  EXPECT_THAT(second.body, ::testing::EndsWith(R"("path":"/metrics"})"
                                               "\n"));

  auto warns = cap.find("Rate limit exceeded");
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0].level, Level::Warn);
  // Despite its name, client_ip holds the remote address with its port.
  EXPECT_EQ(warns[0].text("client_ip"), "127.0.0.1:51234");
  EXPECT_EQ(warns[0].text("user_agent"), "Prometheus/2.45");
  EXPECT_EQ(warns[0].text("request_path"), "/metrics");
  EXPECT_EQ(warns[0].text("method"), "GET");
  EXPECT_EQ(warns[0].field("error")->kind, Kind::Error);
  EXPECT_EQ(warns[0].text("error"), "rate limited");
  // A refusal writes two lines, the middleware's warning and Fail's error. A count of one also
  // shows that the request that passed logged no failure.
  EXPECT_EQ(cap.find("Request failed").size(), 1u);
}

TEST(RatelimitMiddleware, WithoutLimiterRefusesEveryRequestWith500) {
  logger::Capture cap(Level::Trace);
  // A null limiter is reported once, when the middleware is made, and a callable handler still
  // comes back. The request below then ends in a 500 and does not slip through unlimited.
  HandlerFunc middleware = Ratelimit(nullptr, 1s, 100);
  auto nil = cap.find("Rate limiter cannot be nil");
  ASSERT_EQ(nil.size(), 1u);
  EXPECT_EQ(nil[0].level, Level::Error);
  EXPECT_TRUE(cap.find("Rate limiting middleware initialized").empty());

  const HttpRequest in = scrape();
  HttpResponse out;
  Request req = createRequest(out, in, {});
  middleware(req);
  EXPECT_EQ(req.Error.text(), "rate limiter not properly configured");
  EXPECT_EQ(out.status, 500);
  EXPECT_THAT(out.body, ::testing::HasSubstr(R"("message":"rate limiter not properly configured","status":500,)"));
}

}  // namespace
}  // namespace corvane::server
