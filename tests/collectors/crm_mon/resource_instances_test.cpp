/*
 * Checks exposeResourceInstances, which counts primitives that share the same labels and sends one
 * sample for each distinct set. The main test builds a tree with top-level resources, a group, two
 * clones and a bundle, then compares the sorted samples and the totals in the log record. The
 * other covers an empty configuration.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "expose_fixture.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;

class ResourceInstancesTest : public ExposeTest {
 protected:
  // The samples sent, ordered by label values (the step sends them in no
  // promised order).
  std::vector<SentSample> sorted() const {
    auto out = sink_.sent();
    // The expected label sets are all different, so ordering by labels alone leaves no ties and
    // gives one fixed sequence.
    std::sort(out.begin(), out.end(), [](const SentSample& a, const SentSample& b) { return a.labels < b.labels; });
    return out;
  }
};

// The labels are, in order, resource, outermost parent, agent, role and target role.
SentSample instances(double n, std::vector<std::string> labels) {
  return {"pacemaker_resource_instances", n, std::move(labels)};
}

// Every primitive at every depth, stopped ones included, under the ID of
// its outermost parent.
TEST_F(ResourceInstancesTest, CountsEveryPrimitiveAtEveryDepth) {
  ResourcesStruct res;
  ResourceStruct spare = stopped("spare", "ocf:pacemaker:Dummy");
  spare.TargetRole = "Stopped";
  res.Resource = {running("ip", {"n1"}), spare, running("", {"n1"})};
  res.Group = {group("web-group", 2, {running("web-ip", {"n1"}), stopped("web-server")})};
  CloneStruct probe = clone("probe-clone", false,
                            {running("probe", {"n1"}, "ocf:pacemaker:Dummy"), running("probe", {"n2"}, "ocf:pacemaker:Dummy"),
                             stopped("probe", "ocf:pacemaker:Dummy"), stopped("probe", "ocf:pacemaker:Dummy")});
  // The primitives sit in groups inside the clone, yet the expected parent is dlm-clone and not
  // dlm-group:0 or dlm-group:1.
  CloneStruct dlm = clone("dlm-clone", false, {});
  dlm.Group = {{.ID = "dlm-group:0", .Resource = {running("dlm", {"n1"})}},
               {.ID = "dlm-group:1", .Resource = {stopped("dlm")}}};
  BundleStruct b;
  b.ID = "web-bundle";
  // Both replicas run web with equal labels, since the node is not one of them, so they fold into
  // one sample of 2.
  b.Replica = {{.ID = "0", .Resource = {running("web", {"web-bundle-0"})}},
               {.ID = "1", .Resource = {running("web", {"web-bundle-1"})}}};
  res.Clone = {probe, dlm};
  res.Bundle = {b};
  c_.exposeResourceInstances(sink_, res);

  const std::string ip = "ocf::heartbeat:IPaddr2";
  const std::string dummy = "ocf:pacemaker:Dummy";
  EXPECT_EQ(sorted(), (std::vector<SentSample>{
                          instances(1, {"dlm", "dlm-clone", ip, "Started", ""}),
                          instances(1, {"dlm", "dlm-clone", ip, "Stopped", ""}),
                          instances(1, {"ip", "", ip, "Started", ""}),
                          instances(2, {"probe", "probe-clone", dummy, "Started", ""}),
                          instances(2, {"probe", "probe-clone", dummy, "Stopped", ""}),
                          instances(1, {"spare", "", dummy, "Stopped", "Stopped"}),
                          instances(2, {"web", "web-bundle", ip, "Started", ""}),
                          instances(1, {"web-ip", "web-group", ip, "Started", ""}),
                          instances(1, {"web-server", "web-group", ip, "Stopped", ""}),
                      }));
  const auto done = oneRecord(cap_, "Resource instance metrics exposed");
  EXPECT_EQ(done.level, logger::Level::Debug);
  // The 13 entries are 3 at top level, 2 in the group, 4 in probe-clone, 2 in dlm-clone and 2 in
  // the bundle. One has no ID, and the other 12 are the sum of the nine sample values.
  expectInts(done, {{"resource_entries", 13}, {"skipped_without_id", 1}, {"metrics_emitted", 9}});
}

TEST_F(ResourceInstancesTest, NothingConfiguredSendsNothing) {
  c_.exposeResourceInstances(sink_, {});
  EXPECT_TRUE(sink_.sent().empty());
  expectInt(oneRecord(cap_, "Resource instance metrics exposed"), "metrics_emitted", 0);
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
