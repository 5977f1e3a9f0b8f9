/*
 * Checks which samples the collector sends for failed operations and bans, in which order and with
 * which labels. Each test fills a CrmMonStruct by hand, passes it to exposeFailures and
 * exposeBans, and reads back what the sink recorded. Both steps send a count labelled with the DC
 * name first, then one description of value 1 per entry. The log capture shows whether a step
 * stayed silent or reported a failed send.
 */
#include <gtest/gtest.h>

#include <vector>

#include "capture_sink.h"
#include "expose_test_support.h"
#include "logger/capture.h"
#include "metrics/crm_mon_collector.h"

namespace corvane::metrics {
namespace {

using logger::Level;
using testing::CaptureSink;
using testing::SentSample;

// Only Node, OpKey, Status and Task come back as labels in the expected samples. The exit fields
// and Call are filled in so that tests can vary them and see no effect.
FailureStruct failure(std::string node, std::string opKey, std::string call = "12") {
  FailureStruct f;
  f.OpKey = std::move(opKey);
  f.Node = std::move(node);
  f.ExitStatus = "not running";
  f.ExitReason = "";
  f.ExitCode = "7";
  f.Call = std::move(call);
  f.Status = "complete";
  f.Task = "monitor";
  return f;
}

class FailuresTest : public ::testing::Test {
 protected:
  crmMonCollector c_;
  CaptureSink sink_;
};

TEST_F(FailuresTest, EmptySectionsStillSendZeroCounts) {
  logger::Capture cap(Level::Trace);
  CrmMonStruct doc;
  doc.Summary.CurrentDC.Name = "node-a";
  c_.exposeFailures(sink_, doc);
  c_.exposeBans(sink_, doc);
  // The whole list is compared, so a stray description sample for an empty section would fail too.
  EXPECT_EQ(sink_.sent(), (std::vector<SentSample>{{"pacemaker_failures_count", 0, {"node-a"}},
                                                   {"pacemaker_bans_count", 0, {"node-a"}}}));
  EXPECT_TRUE(cap.records().empty());
}

TEST_F(FailuresTest, EntriesInDocumentOrderWithTheDcNameAsParsed) {
  logger::Capture cap(Level::Trace);
  CrmMonStruct doc;  // current_dc without a name
  // The nodes run b, a, b, so sorting or grouping by node would change the expected order.
  doc.Failures.Failure = {failure("node-b", "db_monitor_10000"), failure("node-a", "web_start_0"),
                          failure("node-b", "ip_stop_0")};
  doc.Bans.Ban = {{"cli-ban-db-on-node-a", "db", "node-a", "-INFINITY", "false"},
                  {"cli-ban-ip-on-node-b", "ip", "node-b", "-INFINITY", ""}};
  // An empty status must be sent as an empty label, not cause the entry to be dropped.
  doc.Failures.Failure[1].Status = "";

  c_.exposeFailures(sink_, doc);
  c_.exposeBans(sink_, doc);

  const std::vector<SentSample> want = {
      {"pacemaker_failures_count", 3, {""}},
      {"pacemaker_failure_description", 1, {"node-b", "db_monitor_10000", "complete", "monitor"}},
      {"pacemaker_failure_description", 1, {"node-a", "web_start_0", "", "monitor"}},
      {"pacemaker_failure_description", 1, {"node-b", "ip_stop_0", "complete", "monitor"}},
      {"pacemaker_bans_count", 2, {""}},
      {"pacemaker_bans_description", 1, {"cli-ban-db-on-node-a", "db", "node-a", "-INFINITY", "false"}},
      {"pacemaker_bans_description", 1, {"cli-ban-ip-on-node-b", "ip", "node-b", "-INFINITY", ""}},
  };
  EXPECT_EQ(sink_.sent(), want);
  EXPECT_TRUE(cap.records().empty());
}

// The summary substitutes "unknown" in its own copy only.
TEST_F(FailuresTest, SummaryDoesNotChangeTheDcNameSeenHere) {
  logger::Capture cap(Level::Trace);
  CrmMonStruct doc;
  doc.Failures.Failure = {failure("node-a", "web_start_0")};
  // The summary has to run first on the same document: had it written its substitute back, the two
  // counts below would carry "unknown" as well.
  c_.exposeSummary(sink_, doc.Summary);
  c_.exposeFailures(sink_, doc);
  c_.exposeBans(sink_, doc);

  EXPECT_EQ(sink_.sent("pacemaker_dc_present")[0].labels, std::vector<std::string>{"unknown"});
  EXPECT_EQ(sink_.sent("pacemaker_failures_count")[0].labels, std::vector<std::string>{""});
  EXPECT_EQ(sink_.sent("pacemaker_bans_count")[0].labels, std::vector<std::string>{""});
}

TEST_F(FailuresTest, EntriesDifferingOnlyInUnexportedFieldsAreBothSent) {
  CrmMonStruct doc;
  // The two entries differ in Call (12 and 13) and ExitReason, neither of which is a label. Their
  // samples are therefore equal, and both must still be sent.
  auto second = failure("node-a", "web_monitor_10000", "13");
  second.ExitReason = "timeout";
  doc.Failures.Failure = {failure("node-a", "web_monitor_10000", "12"), second};
  c_.exposeFailures(sink_, doc);

  auto descriptions = sink_.sent("pacemaker_failure_description");
  ASSERT_EQ(descriptions.size(), 2u);
  EXPECT_EQ(descriptions[0], descriptions[1]);
}

TEST_F(FailuresTest, FailedSampleCostsOnlyItself) {
  logger::Capture cap(Level::Trace);
  CrmMonStruct doc;
  doc.Summary.CurrentDC.Name = "node-a";
  doc.Failures.Failure = {failure("node-a", "a_start_0"), failure("node-a", "b_start_0")};
  // Send 1 is the count, send 2 the description of a_start_0 and send 3 that of b_start_0. Failing
  // the second leaves two recorded samples, with b_start_0 at index 1.
  sink_.failOnSend(2);
  c_.exposeFailures(sink_, doc);

  auto sent = sink_.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].labels[1], "b_start_0");
  auto panic = testing::oneRecord(cap, "Panic occurred while emitting failure or ban metric");
  EXPECT_EQ(panic.level, Level::Error);
  EXPECT_EQ(panic.text("metric"), "pacemaker_failure_description");
}

}  // namespace
}  // namespace corvane::metrics
