#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collectors/crm_mon/decode.h"
#include "expose_fixture.h"
#include "support/files.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;

SentSample pending(const std::string& id, const std::string& node, const std::string& action) {
  return {"pacemaker_resource_pending_action", 1, {id, node, action}};
}
SentSample locked(const std::string& id, const std::string& node) {
  return {"pacemaker_resource_locked", 1, {id, node}};
}
SentSample maintenance(const std::string& id, bool on) { return {"pacemaker_resource_maintenance", gauge(on), {id}}; }

class ResourceStatusTest : public ExposeTest {
 protected:
  void expose(const std::string& fixture) {
    auto doc = parseCrmMonXML(support::FixtureXML(fixture));
    ASSERT_FALSE(doc.err) << doc.err.text();
    c_.exposeResourceStatus(sink_, doc.value.Resources);
  }
};

TEST_F(ResourceStatusTest, RecordedDocuments) {
  const struct {
    const char* fixture;
    std::vector<SentSample> want;
  } cases[] = {
      // Live 2.1.5 while the slow Dummy starts: the pending start is its role.
      {"pending-start", {pending("corvane-slow", "live1", "start")}},
      // A settled 2.1.5 cluster: nothing pending, no lock, no maintenance printed.
      {"node-health-red", {}},
      // 3.0.2's forms: a pending monitor is the only action named by the pending
      // attribute; the anonymous ping instances share an ID, so one lock sample,
      // and maintenance is 1 when any instance is (the one on node2, in maintenance).
      {"resource-status-pacemaker3",
       {pending("db", "node1", "monitor"), pending("ping", "node1", "start"), pending("stateful", "node1", "promote"),
        pending("web", "node1", "stop"), locked("ping", "node3"), locked("vip", "node3"), maintenance("db", false),
        maintenance("ping", true), maintenance("stateful", true), maintenance("vip", false),
        maintenance("web", false)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    fresh();
    expose(c.fixture);
    EXPECT_EQ(sink_.sent(), c.want);
  }
}

// Every depth is walked; a pending resource listed on no node keeps its
// action with an empty node, and one without an ID is passed over.
TEST_F(ResourceStatusTest, EveryKindAndDepth) {
  ResourcesStruct r;
  ResourceStruct demoting = running("in-group", {"n1"});
  demoting.Role = "Demoting";
  r.Group.push_back(group("g", 1, {demoting}));
  ResourceStruct migrating = running("in-cloned-group", {"n1", "n2"});
  migrating.Role = "Migrating";
  CloneStruct cl = clone("c", false, {});
  cl.Group.push_back({.ID = "cg:0", .NumberResources = 1, .Managed = true, .Disabled = false, .Resource = {migrating}});
  r.Clone.push_back(cl);
  ResourceStruct waiting = stopped("in-bundle");
  waiting.Pending = "Checking";  // a word of a later tool, passed on as printed
  ResourceStruct nameless = running("", {"n1"});
  nameless.Role = "Starting";
  nameless.LockedTo = "n1";
  r.Bundle.push_back({.ID = "b", .Type = "podman", .Image = "i", .Replica = {{.ID = "0", .Resource = {waiting, nameless}}}});

  c_.exposeResourceStatus(sink_, r);
  EXPECT_EQ(sink_.sent(), (std::vector<SentSample>{pending("in-bundle", "", "Checking"),
                                                  pending("in-cloned-group", "n1", "migrate"),
                                                  pending("in-cloned-group", "n2", "migrate"),
                                                  pending("in-group", "n1", "demote")}));
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
