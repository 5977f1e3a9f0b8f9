/*
 * Checks the health answer, both its JSON body and the log record it leaves. The first two tests
 * pass a fixed time, so the whole body, with its key order and final newline, can be compared; the
 * third lets the function take the current time and matches a pattern instead.
 */
#include "server/healthz.h"

#include <gtest/gtest.h>

#include <regex>

#include "logger/capture.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using logger::Level;

HttpRequest request(std::string method) {
  HttpRequest r;
  r.method = std::move(method);
  r.target = "/healthz";
  r.path = "/healthz";
  r.remoteAddr = "127.0.0.1:40000";
  return r;
}

TEST(Healthz, AnswersOkWithNameVersionAndTime) {
  // 1709626026 s is 2024-03-05T08:07:06Z. The 120 ms come out as .12, without the trailing zero,
  // and a whole second, as in the next test, has no fraction at all.
  const auto at = std::chrono::system_clock::time_point{1709626026s + 120ms};
  auto w = healthzResponse(request("GET"), "corvane", "1.0.0", at);
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.header("Content-Type"), "application/json");
  EXPECT_EQ(w.body, R"({"status":"ok","message":"corvane is running normally.","timestamp":"2024-03-05T08:07:06.12Z",)"
                    R"("version":"1.0.0"})"
                    "\n");
}

TEST(Healthz, EscapesHtmlSpecialsInNameAndVersion) {
  auto w = healthzResponse(request("GET"), "a<b>", "1&2", std::chrono::system_clock::time_point{1709626026s});
  EXPECT_EQ(w.body,
            R"({"status":"ok","message":"a\u003cb\u003e is running normally.","timestamp":"2024-03-05T08:07:06Z",)"
            R"("version":"1\u00262"})"
            "\n");
}

TEST(Healthz, StampsTheCurrentTimeAndLogsAtDebug) {
  // Capturing from Trace up, before the call, is what gives the record count at the end its
  // meaning: a stray message at any captured level would be counted too.
  logger::Capture cap(Level::Trace);
  auto w = healthzResponse(request("POST"), "corvane", "1.0.0");
  // The fraction is optional and must end in a non-zero digit after at most eight others, so .12
  // matches and .120 does not.
  static const std::regex body(
      R"re(\{"status":"ok","message":"corvane is running normally.",)re"
      R"re("timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z","version":"1.0.0"\}\n)re");
  EXPECT_TRUE(std::regex_match(w.body, body)) << w.body;

  auto recs = cap.find("Health check requested");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, Level::Debug);
  EXPECT_EQ(recs[0].text("method"), "POST");
  EXPECT_EQ(recs[0].text("path"), "/healthz");
  EXPECT_EQ(recs[0].text("remote_ip"), "127.0.0.1:40000");
  EXPECT_EQ(recs[0].text("status"), "ok");
  EXPECT_EQ(cap.records().size(), 1u) << "a healthy answer logs nothing else";
}

}  // namespace
}  // namespace corvane::server
