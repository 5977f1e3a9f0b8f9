/*
 * Feeds hand-built node histories to exposeFailCounts and compares what reaches the sink, in
 * sending order, and what is logged. Each test builds entries with history(), passes them through
 * run(), and states the expected samples with resourceSamples(). The sink and the log capture come
 * from the shared fixture, so a test makes one run and then reads both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expose_fixture.h"
#include "scoped_tz.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;
using logger::Kind;
using logger::Level;

// An empty lastFailure stands for a resource with no recorded failure, which must yield no time
// sample and no warning.
ResourceHistoryStruct history(std::string id, std::int64_t failCount, std::int64_t threshold,
                              std::string lastFailure = "") {
  return {.ID = std::move(id),
          .Orphan = "false",
          .MigrationThreshold = threshold,
          .FailCount = failCount,
          .LastFailure = std::move(lastFailure),
          .OperationHistory = {}};
}

class FailCountsTest : public ExposeTest {
 protected:
  void run(const std::vector<NodeHistoryNodeStruct>& nodes) { c_.exposeFailCounts(sink_, nodes); }
  // Times such as "Tue Dec 15 18:43:10 2026" name no zone, so the expected epoch seconds hold only
  // while the process runs in UTC.
  ScopedTZ tz_{"UTC0"};
};

// A negative lastFailure means no time sample is expected, so a resource gives two samples or
// three.
std::vector<SentSample> resourceSamples(const std::string& node, const std::string& resource, double failCount,
                                        double threshold, double lastFailure = -1) {
  std::vector<SentSample> out{{"pacemaker_resource_failcount", failCount, {node, resource}},
                              {"pacemaker_resource_migration_threshold", threshold, {node, resource}}};
  if (lastFailure >= 0) out.push_back({"pacemaker_resource_last_failure_time_seconds", lastFailure, {node, resource}});
  return out;
}

TEST_F(FailCountsTest, OneSetPerNodeAndResource) {
  run({{.Name = "node1",
        .ResourceHistory = {history("flaky", 2, 3, "Tue Dec 15 18:43:10 2026"), history("ip", 0, 1000000)}},
       {.Name = "node2", .ResourceHistory = {history("flaky", 0, 3)}}});

  std::vector<SentSample> want = resourceSamples("node1", "flaky", 2, 3, 1797360190);
  append(want, resourceSamples("node1", "ip", 0, 1000000));
  append(want, resourceSamples("node2", "flaky", 0, 3));
  EXPECT_EQ(sink_.sent(), want);
  const auto done = oneRecord(cap_, "Fail count metrics exposed");
  EXPECT_EQ(done.level, Level::Debug);
  // The three resources give 3 + 2 + 2 = 7 samples, and only node1's flaky has a count above zero.
  expectInts(done, {{"resources", 3}, {"failing_resources", 1}, {"metrics_emitted", 7}});
}

// Anonymous clone instances are listed under their common ID: the largest
// value of each field counts, whichever entry holds it.
TEST_F(FailCountsTest, RepeatedEntriesGiveTheLargestOfEachField) {
  // The count 3 comes from the second entry, the threshold 1000000 and the 18:00:00 time from the
  // first. The unreadable time in the fourth does not displace a readable one.
  run({{.Name = "n1",
        .ResourceHistory = {history("probe", 1, 1000000, "Tue Dec 15 18:00:00 2026"),
                            history("probe", 3, 5, "Tue Dec 15 17:00:00 2026"), history("probe", 0, 7),
                            history("probe", 2, 6, "not a time")}}});
  EXPECT_EQ(sink_.sent(), resourceSamples("n1", "probe", 3, 1000000, 1797357600));
}

TEST_F(FailCountsTest, UnreadableLastFailureWarnsAndSendsTheRest) {
  // The ISO form is refused here although fence times use it; count and threshold still go out.
  run({{.Name = "n1", .ResourceHistory = {history("r", 1, 3, "2026-12-15 18:43:10Z")}}});
  EXPECT_EQ(sink_.sent(), resourceSamples("n1", "r", 1, 3));
  const auto warn = oneRecord(cap_, "Failed to parse last failure time, skipping metric");
  EXPECT_EQ(warn.level, Level::Warn);
  expectField(warn, "node", Kind::Text, "n1");
  expectField(warn, "resource", Kind::Text, "r");
  expectField(warn, "time_string", Kind::Text, "2026-12-15 18:43:10Z");
  EXPECT_EQ(kindOf(warn, "error"), Kind::Error);
}

TEST_F(FailCountsTest, EntriesWithoutNodeOrResourceAreSkipped) {
  // The nameless node's entry and the resource without ID make the 2 skipped. The empty history of
  // n2 is not counted as a skip.
  run({{.Name = "", .ResourceHistory = {history("r", 1, 3)}},
       {.Name = "n1", .ResourceHistory = {history("", 1, 3), history("r", 0, 3)}},
       {.Name = "n2", .ResourceHistory = {}}});
  EXPECT_EQ(sink_.sent(), resourceSamples("n1", "r", 0, 3));
  expectInt(oneRecord(cap_, "Fail count metrics exposed"), "skipped_without_name", 2);
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
