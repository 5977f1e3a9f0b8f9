/*
 * Runs exposeNodes and exposeNodeAttributes on hand-built nodes and checks samples, log lines and
 * statistics. A node with both name and ID gives eleven samples in a fixed order, which
 * nodeSamples() spells out; a node lacking either is skipped and left out of the statistics.
 * Status issues are logged apart from the samples and never change them. After the last node come
 * the health statistics and the completion record, whose totals are compared with a minimum per
 * processed node. Table tests call fresh() before each case, since they expect exact contents or a
 * single record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expose_fixture.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;
using logger::Kind;
using logger::Level;

using NodesTest = ExposeTest;

TEST_F(NodesTest, TwoNodesSendElevenSamplesEachInOrder) {
  auto a = healthyNode("node-a", "1");
  a.IsDC = true;
  auto b = healthyNode("node-b", "2");
  b.Standby = true;
  // Zero differs from the 3 that healthyNode gives, so each node's own running count has to reach
  // its sample.
  b.ResourcesRunning = 0;
  c_.exposeNodes(sink_, {a, b});

  auto want = nodeSamples(a, 3);
  append(want, nodeSamples(b, 0));
  EXPECT_EQ(sink_.sent(), want);

  auto done = oneRecord(cap_, "Node metrics exposure completed");
  EXPECT_EQ(done.level, Level::Info);
  // Two nodes with eleven samples each give 22.
  EXPECT_EQ(done.text("total_metrics"), "22");
  EXPECT_EQ(done.text("processed_nodes"), "2");
  EXPECT_EQ(done.text("online_nodes"), "2");
  EXPECT_EQ(done.text("standby_nodes"), "1");
  EXPECT_EQ(done.text("dc_nodes"), "1");
  EXPECT_EQ(done.text("unclean_nodes"), "0");
  // The kind is checked as well as the text, because the text alone would not show an int64
  // turning into an int or a string.
  EXPECT_EQ(kindOf(done, "duration_ms"), Kind::Int64);
  EXPECT_EQ(kindOf(done, "processed_nodes"), Kind::Int);
  EXPECT_EQ(kindOf(done, "node_type_stats"), Kind::Map);
  EXPECT_EQ(kindOf(done, "node_health_stats"), Kind::Map);
  // The completion record has to stay last, after the statistics it sums up.
  EXPECT_EQ(cap_.messages().back(), "Node metrics exposure completed");
  EXPECT_TRUE(cap_.find("Total metrics count seems lower than expected").empty());

  auto processed = cap_.find("Node metrics processed successfully");
  ASSERT_EQ(processed.size(), 2u);
  EXPECT_EQ(processed[1].text("node_index"), "1");
  EXPECT_EQ(processed[1].text("metrics_count"), "11");
  EXPECT_EQ(processed[1].text("health_status"), "healthy");

  auto validated = cap_.find("Node validation completed");
  ASSERT_EQ(validated.size(), 2u);
  EXPECT_EQ(kindOf(validated[0], "issues"), Kind::List);
  EXPECT_EQ(kindOf(validated[0], "is_valid"), Kind::Bool);
  EXPECT_EQ(cap_.find("Starting node data validation")[0].text("node_type"), "metrics.NodeStruct");
}

TEST_F(NodesTest, EmptyListLogsOneLineAndStops) {
  c_.exposeNodes(sink_, {});
  // The full message list is compared, so an early return is required: no statistics and no
  // completion record may follow the warning.
  EXPECT_EQ(cap_.messages(),
            (std::vector<std::string>{"Starting to expose node metrics", "No nodes found in the cluster"}));
  EXPECT_EQ(cap_.records()[1].level, Level::Warn);
  EXPECT_TRUE(sink_.sent().empty());
}

TEST_F(NodesTest, NodesWithoutNameOrIdAreSkipped) {
  auto a = healthyNode("node-a", "1");
  // One node lacks the ID and the other the name. Both are of type "remote", so map[member:1]
  // below shows that a skipped node does not reach the type statistics. The indexes 0 and 2 are
  // positions in the input, not among the processed nodes.
  c_.exposeNodes(sink_, {healthyNode("node-x", "", "remote"), a, healthyNode("", "3", "remote")});

  EXPECT_EQ(sink_.sent(), nodeSamples(a, 3));
  auto skipped = cap_.find("Node name or ID is empty, skipping metric emission for this node");
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0].level, Level::Warn);
  EXPECT_EQ(skipped[0].text("node_index"), "0");
  EXPECT_EQ(skipped[0].text("node_name"), "node-x");
  EXPECT_EQ(skipped[1].text("node_index"), "2");
  EXPECT_EQ(skipped[1].text("node_id"), "3");

  auto done = oneRecord(cap_, "Node metrics exposure completed");
  EXPECT_EQ(done.text("processed_nodes"), "1");
  EXPECT_EQ(done.text("node_type_stats"), "map[member:1]");
  EXPECT_EQ(done.text("total_metrics"), "11");
}

TEST_F(NodesTest, StatusIssuesAreLoggedInOrder) {
  // Being offline is an issue only together with expectedUp, as the second and third cases show.
  // The issue order is fixed as unclean, offline, pending, whatever the order of the flags here.
  struct Case {
    const char* name;
    bool online, expectedUp, unclean, pending;
    std::string issues;  // empty: no issues line
  } cases[] = {
      {"healthy", true, true, false, false, ""},
      {"offline but expected up", false, true, false, false, "[offline_but_expected_up]"},
      {"offline and not expected", false, false, false, false, ""},
      {"all three", false, true, true, true, "[unclean offline_but_expected_up pending]"},
      {"unclean and pending", true, true, true, true, "[unclean pending]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    auto n = healthyNode("node-a", "1");
    n.Online = c.online;
    n.ExpectedUp = c.expectedUp;
    n.Unclean = c.unclean;
    n.Pending = c.pending;
    c_.exposeNodes(sink_, {n});

    EXPECT_EQ(sink_.sent(), nodeSamples(n, 3));  // issues change no sample
    auto lines = cap_.find("Node has status issues that may require attention");
    if (c.issues.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].level, Level::Warn);
      EXPECT_EQ(kindOf(lines[0], "issues"), Kind::List);
      EXPECT_EQ(lines[0].text("issues"), c.issues);
    }
    // The offline line depends on the online flag alone, so a node that nobody expects up is still
    // warned about here, though it has no status issue.
    auto offline = cap_.find("Node is offline");
    EXPECT_EQ(offline.size(), c.online ? 0u : 1u);
    if (!offline.empty()) {
      EXPECT_EQ(offline[0].level, Level::Warn);
    }
    EXPECT_EQ(cap_.find("Node is online").size(), c.online ? 1u : 0u);
  }
}

TEST_F(NodesTest, EachFlagFeedsItsOwnSampleAndLine) {
  // A pointer to member lets one loop set a different flag per case, and a flag wired to the wrong
  // sample or message fails its row.
  struct Case {
    bool NodeStruct::*flag;
    const char* metric;
    const char* message;
    Level level;
  } cases[] = {
      {&NodeStruct::Standby, "pacemaker_node_standby", "Node is in standby mode", Level::Info},
      {&NodeStruct::StandbyOnFail, "pacemaker_node_standby_on_fail", "Node is configured for standby on fail", Level::Info},
      {&NodeStruct::Maintenance, "pacemaker_node_maintenance", "Node is in maintenance mode", Level::Info},
      {&NodeStruct::Pending, "pacemaker_node_pending", "Node is pending", Level::Info},
      {&NodeStruct::Unclean, "pacemaker_node_unclean", "Node is unclean", Level::Info},
      {&NodeStruct::Shutdown, "pacemaker_node_shutdown", "Node is shutdown", Level::Info},
      {&NodeStruct::IsDC, "pacemaker_node_is_dc", "Node is the designated coordinator (DC)", Level::Info},
      {&NodeStruct::ExpectedUp, "pacemaker_node_expected_up", "Node is expected up", Level::Info},
      {&NodeStruct::Online, "pacemaker_node_online", "Node is online", Level::Debug},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metric);
    fresh();
    // A default node is used instead of healthyNode, which already has flags set; here the flag
    // under test must be the only one.
    NodeStruct n;
    n.Name = "node-a";
    n.ID = "1";
    // Member access binds tighter than .*, so this reads as n.*(c.flag).
    n.*c.flag = true;
    c_.exposeNodes(sink_, {n});

    for (const auto& s : sink_.sent()) {
      // These two carry an ID and a count, not a flag, so the check for 0 or 1 does not fit them.
      if (s.name == "pacemaker_node_id" || s.name == "pacemaker_node_resource_running") continue;
      EXPECT_EQ(s.value, s.name == c.metric ? 1.0 : 0.0) << s.name;
    }
    auto line = oneRecord(cap_, c.message);
    EXPECT_EQ(line.level, c.level);
    EXPECT_EQ(line.text("node_name"), "node-a");
  }
}

TEST_F(NodesTest, ResourcesRunningIsClampedAtZeroAndWarnedAboveAThousand) {
  const char* negative = "Resources running count is negative, setting to 0";
  const char* high = "Resources running count seems unusually high";
  // A negative count is sent as 0 and a high one unchanged, and the warning holds the value as it
  // came in: -2 under invalid_value, 1001 under value. The limit itself, 1000, gives no warning,
  // which the nullptr row expects.
  struct Case {
    double running, sent;
    const char* warning;
    const char* field;
  } cases[] = {
      {-2, 0, negative, "invalid_value"},
      {1001, 1001, high, "value"},
      {1000, 1000, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.running);
    fresh();
    auto n = healthyNode("node-a", "1");
    n.ResourcesRunning = c.running;
    c_.exposeNodes(sink_, {n});

    EXPECT_EQ(sink_.sent("pacemaker_node_resource_running"),
              (std::vector<SentSample>{{"pacemaker_node_resource_running", c.sent, {"node-a"}}}));
    expectOnlyWarning(cap_, {negative, high}, c.warning, c.field, c.running);
  }
}

TEST_F(NodesTest, TypeAndHealthStatistics) {
  c_.exposeNodes(sink_, {healthyNode("a", "1"), healthyNode("b", "2"), healthyNode("c", "3", "remote")});

  auto done = oneRecord(cap_, "Node metrics exposure completed");
  // Types are counted per value, two members and one remote, while all three nodes count as
  // healthy.
  EXPECT_EQ(done.text("node_type_stats"), "map[member:2 remote:1]");
  EXPECT_EQ(done.text("node_health_stats"), "map[healthy:3]");

  auto health = oneRecord(cap_, "Cluster node health statistics");
  EXPECT_EQ(health.level, Level::Info);
  EXPECT_EQ(health.text("healthy_nodes"), "3");
  EXPECT_EQ(health.text("total_nodes"), "3");
  ASSERT_EQ(kindOf(health, "health_percentage"), Kind::Double);
  // Compared as a number, so the check does not depend on how the double is printed.
  EXPECT_EQ(std::stod(health.text("health_percentage")), 100.0);

  auto aggregate = oneRecord(cap_, "Emitting node aggregate metrics");
  EXPECT_EQ(kindOf(aggregate, "type_stats"), Kind::Map);
  EXPECT_EQ(aggregate.text("type_stats"), "map[member:2 remote:1]");
}

TEST_F(NodesTest, AllNodesSkippedGivesNoHealthLine) {
  // The one node has no ID, so nothing is processed. The health line is left out, as there would
  // be no nodes to take a percentage of.
  c_.exposeNodes(sink_, {healthyNode("a", "")});
  EXPECT_TRUE(cap_.find("Cluster node health statistics").empty());
  auto done = oneRecord(cap_, "Node metrics exposure completed");
  EXPECT_EQ(done.text("processed_nodes"), "0");
  // The minimum grows with the processed nodes, so with none of them zero samples is not too few.
  EXPECT_TRUE(cap_.find("Total metrics count seems lower than expected").empty());
}

TEST_F(NodesTest, FailedSampleEndsOnlyThatNode) {
  auto a = healthyNode("node-a", "1");
  // An offline node that is expected up has a status issue, which shows that the work after the
  // failed send still runs for this node.
  a.Online = false;  // still logs its status issues after the failure
  auto b = healthyNode("node-b", "2");
  sink_.failOnSend(3);  // node-a's pacemaker_node_standby
  c_.exposeNodes(sink_, {a, b});

  auto aSamples = nodeSamples(a, 3);
  // The two samples sent before the throw stay in the sink, the other nine of node-a are lost, and
  // node-b is complete.
  std::vector<SentSample> want{aSamples[0], aSamples[1]};
  append(want, nodeSamples(b, 3));
  EXPECT_EQ(sink_.sent(), want);

  auto panic = panicRecord(cap_, "Panic occurred while emitting node metrics", "injected send failure");
  EXPECT_EQ(panic.text("node_name"), "node-a");
  EXPECT_EQ(panic.text("function"), "node_metrics_emission");

  EXPECT_EQ(oneRecord(cap_, "Node has status issues that may require attention").text("node_name"), "node-a");
  auto processed = cap_.find("Node metrics processed successfully");
  ASSERT_EQ(processed.size(), 2u);
  EXPECT_EQ(processed[0].text("metrics_count"), "2");
  EXPECT_EQ(processed[1].text("metrics_count"), "11");

  auto low = oneRecord(cap_, "Total metrics count seems lower than expected");
  EXPECT_EQ(low.level, Level::Warn);
  // Two nodes set the minimum at 20, ten for each, and 2 + 11 = 13 falls below it.
  EXPECT_EQ(low.text("expected_min"), "20");
  EXPECT_EQ(low.text("actual"), "13");
  EXPECT_EQ(low.text("nodes"), "2");
  EXPECT_EQ(oneRecord(cap_, "Node metrics exposure completed").text("total_metrics"), "13");
}

TEST_F(NodesTest, RepeatedNodeIsSentTwice) {
  auto a = healthyNode("node-a", "1");
  // Nodes are not checked for repeats, so the same entry gives the same eleven samples a second
  // time.
  c_.exposeNodes(sink_, {a, a});
  auto want = nodeSamples(a, 3);
  append(want, nodeSamples(a, 3));
  EXPECT_EQ(sink_.sent(), want);
}

TEST_F(NodesTest, NodeAttributesOnePerAttributeEmptyValuesKept) {
  // Nothing is filtered here: an empty value, an empty attribute name and an empty node name all
  // reach the sink as empty labels, unlike in exposeNodes, which skips nameless nodes. A node
  // without attributes sends nothing and is not logged.
  std::vector<NodeAttrNodeStruct> entries = {
      {"node-a", {{"site", "east"}, {"maintenance-reason", ""}, {"", "x"}}},
      {"node-b", {}},
      {"", {{"rack", "4"}}},
  };
  c_.exposeNodeAttributes(sink_, entries);
  const std::vector<SentSample> want = {
      {"pacemaker_node_attribute", 1, {"node-a", "site", "east"}},
      {"pacemaker_node_attribute", 1, {"node-a", "maintenance-reason", ""}},
      {"pacemaker_node_attribute", 1, {"node-a", "", "x"}},
      {"pacemaker_node_attribute", 1, {"", "rack", "4"}},
  };
  EXPECT_EQ(sink_.sent(), want);
  EXPECT_TRUE(cap_.records().empty());
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
