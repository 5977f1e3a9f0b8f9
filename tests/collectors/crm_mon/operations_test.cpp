#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "expose_fixture.h"
#include "scoped_tz.h"
#include "stand_in_executor.h"
#include "support/files.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;

constexpr const char* kOpExec = "pacemaker_operation_exec_time_seconds";
constexpr const char* kOpQueue = "pacemaker_operation_queue_time_seconds";
constexpr const char* kOpRc = "pacemaker_operation_last_rc";
constexpr const char* kOpChange = "pacemaker_operation_last_rc_change_timestamp_seconds";

// Durations go in as milliseconds and are expected back as seconds, while the change time is
// passed through as given. An omitted argument stays nullopt, which is different from 0: a missing
// time gives no sample, a zero time gives a sample of 0.
OperationHistoryStruct op(std::string task, std::int64_t intervalMs, std::int64_t rc,
                          std::optional<std::int64_t> execMs = std::nullopt,
                          std::optional<std::int64_t> queueMs = std::nullopt,
                          std::optional<std::int64_t> lastRcChange = std::nullopt) {
  OperationHistoryStruct o;
  o.Task = std::move(task);
  o.ReturnCode = rc;
  o.Times = {.IntervalMs = intervalMs, .ExecTimeMs = execMs, .QueueTimeMs = queueMs, .LastReturnCodeChange = lastRcChange};
  return o;
}

ResourceHistoryStruct history(std::string id, std::vector<OperationHistoryStruct> ops) {
  ResourceHistoryStruct h;
  h.ID = std::move(id);
  h.OperationHistory = std::move(ops);
  return h;
}

class OperationsTest : public ExposeTest {
 protected:
  void run(const std::vector<NodeHistoryNodeStruct>& nodes) { c_.exposeOperations(sink_, nodes); }
};

TEST_F(OperationsTest, OneSetPerNodeResourceTaskAndInterval) {
  // The input is deliberately out of order, n2 before n1 and the 10000 ms monitor before the 1500
  // ms one. The expected list is ordered by node, resource, task and interval, so a step that
  // merely followed its input would fail.
  run({{.Name = "n2", .ResourceHistory = {history("ip", {op("start", 0, 0, 41, 0, 1799058173)})}},
       {.Name = "n1",
        .ResourceHistory = {history("db", {op("monitor", 10000, 7, 1041, 2, 1799058180), op("monitor", 1500, 0),
                                           op("stop", 0, 1, 0, 0, 1799058190)})}}});
  const std::vector<std::string> db10 = {"n1", "db", "monitor", "10"};
  const std::vector<std::string> stop = {"n1", "db", "stop", "0"};
  const std::vector<std::string> ip = {"n2", "ip", "start", "0"};
  const std::vector<SentSample> want = {
      // Interval as plain decimal seconds; a history entry without timing gives its rc alone.
      {kOpRc, 0, {"n1", "db", "monitor", "1.5"}},
      {kOpExec, 1.041, db10}, {kOpQueue, 0.002, db10}, {kOpRc, 7, db10}, {kOpChange, 1799058180, db10},
      {kOpExec, 0, stop}, {kOpQueue, 0, stop}, {kOpRc, 1, stop}, {kOpChange, 1799058190, stop},
      {kOpExec, 0.041, ip}, {kOpQueue, 0, ip}, {kOpRc, 0, ip}, {kOpChange, 1799058173, ip},
  };
  EXPECT_EQ(sink_.sent(), want);
  // Three operations have all their times and give four samples each, and the 1500 ms monitor
  // gives only its rc: 3 * 4 + 1 = 13.
  expectInts(oneRecord(cap_, "Operation metrics exposed"), {{"operations", 4}, {"metrics_emitted", 13}});
}

// Anonymous clone instances are listed under their common ID, each with its
// own operations: the largest value of each field counts, whichever entry
// holds it, and the operation is sent once.
TEST_F(OperationsTest, RepeatedOperationsGiveTheLargestOfEachField) {
  run({{.Name = "n1",
        .ResourceHistory = {history("clone", {op("monitor", 10000, 0, 30, 5, 1799058100)}),
                            history("clone", {op("monitor", 10000, 7, 20, std::nullopt, 1799058200),
                                              op("monitor", 10000, 0, 10, 1)}),
                            history("clone", {op("monitor", 20000, 0)})}},
       {.Name = "n1", .ResourceHistory = {history("clone", {op("monitor", 10000, 1, 5, 0)})}}});
  const std::vector<std::string> m10 = {"n1", "clone", "monitor", "10"};
  // For the 10 s monitor the fields come from different entries: exec is the largest of 30, 20, 10
  // and 5 ms, queue the largest of 5, 1 and 0 with the missing one ignored, rc the largest of 0,
  // 7, 0 and 1. The merge also reaches across the second node entry named n1. The 20 s monitor has
  // another interval and stays separate.
  const std::vector<SentSample> want = {
      {kOpExec, 0.03, m10}, {kOpQueue, 0.005, m10}, {kOpRc, 7, m10}, {kOpChange, 1799058200, m10},
      {kOpRc, 0, {"n1", "clone", "monitor", "20"}},
  };
  EXPECT_EQ(sink_.sent(), want);
}

TEST_F(OperationsTest, EntriesWithoutNodeOrResourceAreSkipped) {
  run({{.Name = "", .ResourceHistory = {history("r", {op("start", 0, 0)})}},
       {.Name = "n1", .ResourceHistory = {history("", {op("start", 0, 0)}), history("r", {op("start", 0, 0)})}}});
  EXPECT_EQ(sink_.sent(), (std::vector<SentSample>{{kOpRc, 0, {"n1", "r", "start", "0"}}}));
  // One skip comes from the nameless node and one from the nameless resource. The named resource
  // beside the latter is still exposed.
  expectInt(oneRecord(cap_, "Operation metrics exposed"), "skipped_without_name", 2);
}

// The recorded cluster: a Dummy resource whose operations sleep 1 s, with a
// monitor every 20.5 s.
TEST(OperationsScrape, RecordedSlowMonitor) {
  // Fixes the time zone, so that the expected epoch seconds hold on a machine set to another zone.
  ScopedTZ tz("UTC0");
  auto tool = std::make_shared<StandInExecutor>(utils::Result<std::string>{support::FixtureXML("operations-slow-monitor"), {}});
  crmMonCollector collector({.runs = runsWith(tool), .sections = crmMonSections()});
  CaptureSink sink;
  ASSERT_FALSE(collector.Update(sink, {}));
  std::vector<SentSample> got;
  for (const SentSample& s : sink.sent()) {
    // The recorded document yields other metrics and resources too. The name prefix is tested
    // first, so labels.at(1), the resource, is not read on samples of other families, which may
    // have fewer labels.
    if (s.name.rfind("pacemaker_operation_", 0) == 0 && s.labels.at(1) == "corvane-slow-monitor") got.push_back(s);
  }
  const std::vector<std::string> monitor = {"live1", "corvane-slow-monitor", "monitor", "20.5"};
  const std::vector<std::string> start = {"live1", "corvane-slow-monitor", "start", "0"};
  const std::vector<SentSample> want = {
      {kOpExec, 1.008, monitor}, {kOpQueue, 0, monitor}, {kOpRc, 0, monitor}, {kOpChange, 1799067630, monitor},
      {kOpExec, 1.011, start}, {kOpQueue, 0, start}, {kOpRc, 0, start}, {kOpChange, 1799067629, start},
  };
  EXPECT_EQ(got, want);
}

// Only a scrape that exposes the operations keeps and reads them: there a
// malformed time fails the scrape, elsewhere the document costs what it did.
TEST(OperationsScrape, TheSectionDecidesWhetherOperationsAreRead) {
  const std::string xml =
      "<crm_mon><summary/><node_history><node name=\"n1\"><resource_history id=\"r1\">"
      "<operation_history call=\"4\" task=\"start\" rc=\"0\" exec-time=\"4.5ms\"/>"
      "</resource_history></node></node_history></crm_mon>";
  // Both collectors below are built on these runs and get the same XML, so the section list is the
  // only difference between them.
  const auto runs = runsWith(std::make_shared<StandInExecutor>(utils::Result<std::string>{xml, {}}));
  std::vector<std::string> without = crmMonSections();
  std::erase(without, "operations");
  logger::Capture cap(logger::Level::Trace);

  CaptureSink sink;
  crmMonCollector reading({.runs = runs, .sections = crmMonSections()});
  const utils::Error err = reading.Update(sink, {});
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("invalid milliseconds value \"4.5ms\" in attribute \"exec-time\""), std::string::npos)
      << err.text();

  crmMonCollector skipping({.runs = runs, .sections = without});
  EXPECT_FALSE(skipping.Update(sink, {}));
  // The sink is shared by both scrapes, so this also shows that the failed one left no operation
  // samples behind.
  for (const SentSample& s : sink.sent()) EXPECT_NE(s.name.rfind("pacemaker_operation_", 0), 0u) << s.name;
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
