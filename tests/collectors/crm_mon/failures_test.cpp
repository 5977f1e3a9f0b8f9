/*
 * Checks the failure and ban families: a count sample for each section, followed by one
 * description sample per entry. Tests fill a CrmMonStruct by hand, call exposeFailures and
 * exposeBans on it, and compare the sink's contents in order. Both counts are labelled with the DC
 * name taken from the document's summary, so the same document is shared between the calls. Most
 * tests also look at the log, which stays empty unless an entry is dropped or a send fails.
 */
#include <gtest/gtest.h>

#include <vector>

#include "expose_fixture.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;
using logger::Level;

using FailuresTest = ExposeTest;

// A zero is sent instead of leaving the series out, so a cluster without failures can be told from
// a scrape that gave nothing. Both counts carry the DC name.
TEST_F(FailuresTest, EmptySectionsStillSendZeroCounts) {
  CrmMonStruct doc;
  doc.Summary.CurrentDC.Name = "node-a";
  c_.exposeFailures(sink_, doc);
  c_.exposeBans(sink_, doc);
  EXPECT_EQ(sink_.sent(), (std::vector<SentSample>{{"pacemaker_failures_count", 0, {"node-a"}},
                                                   {"pacemaker_bans_count", 0, {"node-a"}}}));
  EXPECT_TRUE(cap_.records().empty());
}

TEST_F(FailuresTest, EntriesInDocumentOrderWithTheDcNameAsParsed) {
  // With no name to label by, both counts go out with an empty label instead of being dropped or
  // given a substitute.
  CrmMonStruct doc;  // current_dc without a name
  doc.Failures.Failure = {failure("node-b", "db_monitor_10000"), failure("node-a", "web_start_0"),
                          failure("node-b", "ip_stop_0")};
  doc.Bans.Ban = {{"cli-ban-db-on-node-a", "db", "node-a", "-INFINITY", "false"},
                  {"cli-ban-ip-on-node-b", "ip", "node-b", "-INFINITY", ""}};
  // An empty status must arrive as an empty label, and the entry must keep its place between the
  // other two.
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
  EXPECT_TRUE(cap_.records().empty());
}

// The summary substitutes "unknown" in its own copy only.
TEST_F(FailuresTest, SummaryDoesNotChangeTheDcNameSeenHere) {
  CrmMonStruct doc;
  doc.Failures.Failure = {failure("node-a", "web_start_0")};
  // The summary runs first on purpose: if it wrote its substitute back into the document, the two
  // later calls would pick up "unknown" in place of the empty name.
  c_.exposeSummary(sink_, doc.Summary);
  c_.exposeFailures(sink_, doc);
  c_.exposeBans(sink_, doc);

  EXPECT_EQ(sink_.sent("pacemaker_dc_present")[0].labels, std::vector<std::string>{"unknown"});
  EXPECT_EQ(sink_.sent("pacemaker_failures_count")[0].labels, std::vector<std::string>{""});
  EXPECT_EQ(sink_.sent("pacemaker_bans_count")[0].labels, std::vector<std::string>{""});
}

TEST_F(FailuresTest, EntriesDifferingOnlyInUnexportedFieldsAreBothSent) {
  CrmMonStruct doc;
  // The two entries differ in the third argument and in ExitReason, neither of which is a label,
  // so their samples are identical. Both have an operation key, so the repeat check for keyless
  // entries must not drop the second.
  auto second = failure("node-a", "web_monitor_10000", "13");
  second.ExitReason = "timeout";
  doc.Failures.Failure = {failure("node-a", "web_monitor_10000", "12"), second};
  c_.exposeFailures(sink_, doc);

  auto descriptions = sink_.sent("pacemaker_failure_description");
  ASSERT_EQ(descriptions.size(), 2u);
  EXPECT_EQ(descriptions[0], descriptions[1]);
}

// The tool prints a failure's history key as id when the operation has no
// key of its own, mostly without task: the id names its series, so such
// failures on one node stay apart instead of failing the whole scrape.
TEST_F(FailuresTest, FailuresWithoutOpKeyAreLabelledByTheirId) {
  // Builds a failure with neither operation key nor task, so that the id is all that can tell it
  // from others on its node.
  auto keyless = [](std::string node, std::string id) {
    FailureStruct f = failure(std::move(node), "");
    f.ID = std::move(id);
    f.Task = "";
    f.Status = "Done";
    return f;
  };
  CrmMonStruct doc;
  // The third and fourth entries share every label, so the fourth is dropped with a warning. The
  // fifth has no key either but sits on another node, which makes its label set new.
  doc.Failures.Failure = {keyless("node-a", "db_last_failure_0"), keyless("node-a", "web_last_failure_0"),
                          keyless("node-a", ""), keyless("node-a", ""), keyless("node-b", ""),
                          failure("node-a", "ip_start_0")};
  c_.exposeFailures(sink_, doc);

  const std::vector<SentSample> want = {
      {"pacemaker_failures_count", 6, {""}},
      {"pacemaker_failure_description", 1, {"node-a", "db_last_failure_0", "Done", ""}},
      {"pacemaker_failure_description", 1, {"node-a", "web_last_failure_0", "Done", ""}},
      // With no key at all (never printed so) only the first of a label set goes.
      {"pacemaker_failure_description", 1, {"node-a", "", "Done", ""}},
      {"pacemaker_failure_description", 1, {"node-b", "", "Done", ""}},
      {"pacemaker_failure_description", 1, {"node-a", "ip_start_0", "complete", "monitor"}},
  };
  EXPECT_EQ(sink_.sent(), want);
  auto repeat = oneRecord(cap_, "Failure entry without op_key or id repeats an earlier one; not sent");
  EXPECT_EQ(repeat.level, Level::Warn);
  EXPECT_EQ(repeat.text("node"), "node-a");
}

TEST_F(FailuresTest, FailedSampleCostsOnlyItself) {
  CrmMonStruct doc;
  doc.Summary.CurrentDC.Name = "node-a";
  doc.Failures.Failure = {failure("node-a", "a_start_0"), failure("node-a", "b_start_0")};
  // Send 1 is the count and send 2 is a_start_0, which throws. The loop must go on to b_start_0,
  // leaving two samples in the sink.
  sink_.failOnSend(2);
  c_.exposeFailures(sink_, doc);

  auto sent = sink_.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].labels[1], "b_start_0");
  // The log names the metric that was lost, since the sink shows nothing of it.
  auto panic = oneRecord(cap_, "Panic occurred while emitting failure or ban metric");
  EXPECT_EQ(panic.level, Level::Error);
  EXPECT_EQ(panic.text("metric"), "pacemaker_failure_description");
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
