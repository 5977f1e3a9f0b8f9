/*
 * Checks the health and feature set samples that exposeNodeHealth sends for a node list. Recorded
 * documents go through parseCrmMonXML first, so the reading of the attributes is covered too; a
 * hand-built list covers nodes that lack them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collectors/crm_mon/decode.h"
#include "expose_fixture.h"
#include "support/files.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;

// A node with a health value gives three samples in this fixed order, one per colour, of which
// only the current one is set. A change of health therefore flips two values and leaves no stale
// series.
std::vector<SentSample> health(const std::string& node, const std::string& current) {
  std::vector<SentSample> out;
  for (const char* value : {"green", "yellow", "red"})
    out.push_back({"pacemaker_node_health", gauge(current == value), {node, value}});
  return out;
}

SentSample featureSet(const std::string& node, const std::string& set) {
  return {"pacemaker_node_feature_set_info", 1, {node, set}};
}

class NodeHealthTest : public ExposeTest {};

// Live 2.1.5 documents under migrate-on-red with a #health- attribute, and one in 3.0.2's forms.
TEST_F(NodeHealthTest, RecordedDocumentsGiveEveryNodesHealth) {
  // Takes the first list by value and returns it extended, so calls can be nested. Nodes must be
  // joined in document order, as the sink is compared in order.
  auto with = [](std::vector<SentSample> samples, std::vector<SentSample> more) {
    append(samples, more);
    return samples;
  };
  const struct {
    const char* fixture;
    std::vector<SentSample> want;
  } cases[] = {
      {"pending-start", with(health("live1", "green"), {featureSet("live1", "3.16.1")})},
      {"node-health-yellow", with(health("live1", "yellow"), {featureSet("live1", "3.16.1")})},
      {"node-health-red", with(health("live1", "red"), {featureSet("live1", "3.16.1")})},
      // node3 is offline: the tool prints no feature set for it.
      {"resource-status-pacemaker3",
       with(with(with(health("node1", "green"), {featureSet("node1", "3.20.1")}),
                 with(health("node2", "yellow"), {featureSet("node2", "3.19.6")})),
            health("node3", "red"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    fresh();
    auto doc = parseCrmMonXML(support::FixtureXML(c.fixture));
    ASSERT_FALSE(doc.err) << doc.err.text();
    c_.exposeNodeHealth(sink_, doc.value.Nodes.Node);
    EXPECT_EQ(sink_.sent(), c.want);
  }
}

// No attribute, no sample; a node without a name is passed over.
TEST_F(NodeHealthTest, AbsentAttributesSendNothing) {
  NodeStruct bare = healthyNode("node1", "1");
  NodeStruct nameless = healthyNode("", "2");
  // Both attributes are set, so only the empty name can keep this node's samples back.
  nameless.Health = "red";
  nameless.FeatureSet = "3.20.1";
  c_.exposeNodeHealth(sink_, {bare, nameless});
  EXPECT_TRUE(sink_.sent().empty());
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
