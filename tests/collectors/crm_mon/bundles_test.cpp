/*
 * Checks what exposing crm_mon bundles sends and logs: five samples per bundle, then six per
 * contained resource. Builder functions make the bundle, replica and resource structs in memory,
 * BundlesTest::run passes them to exposeBundles, and the tests compare the captured samples with a
 * full expected list and the log records by message and field. ReplicaCounts runs several cases in
 * one test and calls fresh() before each, since it expects exactly one sample per family and case.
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

constexpr const char* kBundlesExposed = "Bundle metrics exposure completed";

ReplicaStruct replica(std::string id, std::vector<ResourceStruct> resources) {
  return {.ID = std::move(id), .Resource = std::move(resources)};
}

BundleStruct bundle(std::string id, std::vector<ReplicaStruct> replicas) {
  BundleStruct b;
  // Unique and Failed keep the struct's defaults, which the tests expect to come out as "false"
  // and 0. A test that needs other values sets them on the returned bundle.
  b.ID = std::move(id);
  b.Type = "podman";
  b.Image = "localhost/web:1";
  b.Managed = true;
  b.Replica = std::move(replicas);
  return b;
}

// The resources of one replica as the tool prints them: the container, IP
// and connection on the host, the contained resource on the guest node.
std::vector<ResourceStruct> replicaResources(const std::string& n, const std::string& host) {
  // Tests change the contained resource through index 1, so this order matters. Each entry has
  // exactly one node: for n "1" on node2, the IP is on node2 but web is on web-bundle-1.
  return {running("web-bundle-ip-" + n, {host}, "ocf:heartbeat:IPaddr2"),
          running("web", {"web-bundle-" + n}, "ocf:heartbeat:apache"),
          running("web-bundle-podman-" + n, {host}, "ocf:heartbeat:podman"),
          running("web-bundle-" + n, {host}, "ocf:pacemaker:remote")};
}

class BundlesTest : public ExposeTest {
 protected:
  void run(const std::vector<BundleStruct>& bundles) { c_.exposeBundles(sink_, bundles); }
};

TEST_F(BundlesTest, ThreeReplicasOneWithAFailedContainedResource) {
  auto r0 = replicaResources("0", "node1");
  auto r1 = replicaResources("1", "node2");
  auto r2 = replicaResources("2", "node3");
  // These changes must come before run: replica() takes its own copy, so a later change would
  // reach the expected samples but not the input.
  r1[1].Failed = true;
  r1[1].Blocked = true;
  r1[1].Managed = false;
  r2[1].Active = false;  // listed, but not running
  run({bundle("web-bundle", {replica("0", r0), replica("1", r1), replica("2", r2)})});

  // Replica 1 counts as active because its failed web is still active; replica 2 does not, its web
  // being inactive, so 2 of 3. The bundle's failed sample stays 0: it follows the bundle's own
  // flag, not its resources'.
  std::vector<SentSample> want{
      {"pacemaker_bundle_info", 1, {"web-bundle", "podman", "localhost/web:1", "false"}},
      {"pacemaker_bundle_replicas", 3, {"web-bundle"}},
      {"pacemaker_bundle_replicas_active", 2, {"web-bundle"}},
      {"pacemaker_bundle_managed", 1, {"web-bundle"}},
      {"pacemaker_bundle_failed", 0, {"web-bundle"}},
  };
  // Expected samples follow replica order, then resource order. Node[0] is read unchecked, so each
  // resource here needs at least one node.
  for (const auto& [id, resources] : {std::pair{"0", r0}, std::pair{"1", r1}, std::pair{"2", r2}})
    for (const auto& r : resources) append(want, nestedMemberSamples(r, "web-bundle", id, r.Node[0].Name));
  EXPECT_EQ(sink_.sent(), want);
  EXPECT_EQ(sink_.samples()[5].desc->labelNames(),
            (std::vector<std::string>{"id", "bundle_id", "replica_id", "node_name", "resource_agent", "role",
                                      "target_role"}));

  const auto failed = oneRecord(cap_, "Bundle resource has failed - check logs and resource status");
  EXPECT_EQ(failed.level, Level::Error);
  expectField(failed, "bundle_id", Kind::Text, "web-bundle");
  expectField(failed, "replica_id", Kind::Text, "1");
  expectField(failed, "resource_id", Kind::Text, "web");
  expectField(failed, "node_name", Kind::Text, "web-bundle-1");
  expectField(oneRecord(cap_, "Found bundles with potential issues"), "issues", Kind::List,
              "[Bundle web-bundle Resource web has critical issues: failed, blocked]");
  const auto done = oneRecord(cap_, kBundlesExposed);
  expectField(done, "function", Kind::Text, "exposeBundles");
  // Three replicas of four resources give 12, at six samples each 72, plus five for the bundle:
  // 77. Only replica 2's web is inactive, leaving 11.
  expectInts(done, {{"total_metrics", 5 + 12 * 6}, {"processed_bundles", 1}, {"active_resources", 11},
                    {"failed_resources", 1}, {"unmanaged_resources", 1}});
  // No line per sample at info level: an unmanaged resource shows in the counts.
  for (const auto& r : cap_.records()) {
    if (r.level != Level::Info) continue;
    EXPECT_TRUE(r.message == kBundlesExposed || r.message == "Bundle processing summary" ||
                r.message == "Bundle health statistics")
        << r.message;
  }
}

TEST_F(BundlesTest, ReplicaCounts) {
  struct Case {
    const char* name;
    std::vector<ReplicaStruct> replicas;
    double active;
  };
  // A replica with no resources adds to the total but not to the active count, so the second case
  // expects 2 and 1.
  const std::vector<Case> cases = {
      {"every resource running", {replica("0", replicaResources("0", "n1"))}, 1},
      {"an empty replica runs nothing", {replica("0", {}), replica("1", replicaResources("1", "n1"))}, 1},
      {"a stopped resource", {replica("0", {running("ip", {"n1"}), stopped("web")})}, 0},
      {"no replicas", {}, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fresh();
    run({bundle("b", tc.replicas)});
    EXPECT_EQ(sink_.sent("pacemaker_bundle_replicas"),
              (std::vector<SentSample>{{"pacemaker_bundle_replicas", double(tc.replicas.size()), {"b"}}}));
    EXPECT_EQ(sink_.sent("pacemaker_bundle_replicas_active"),
              (std::vector<SentSample>{{"pacemaker_bundle_replicas_active", tc.active, {"b"}}}));
  }
}

TEST_F(BundlesTest, BundlesAndReplicasWithoutIdAreSkipped) {
  BundleStruct b = bundle("b", {replica("", {running("hidden", {"n1"})}), replica("1", {running("kept", {"n2"})})});
  b.Unique = true;
  b.Failed = true;
  run({bundle("", {replica("0", {running("x", {"n1"})})}), b});

  // The replica without an ID still counts in both totals, 2 and 2, while its resource "hidden"
  // gets no samples.
  std::vector<SentSample> want{
      {"pacemaker_bundle_info", 1, {"b", "podman", "localhost/web:1", "true"}},
      {"pacemaker_bundle_replicas", 2, {"b"}},
      {"pacemaker_bundle_replicas_active", 2, {"b"}},
      {"pacemaker_bundle_managed", 1, {"b"}},
      {"pacemaker_bundle_failed", 1, {"b"}},
  };
  append(want, nestedMemberSamples(running("kept", {"n2"}), "b", "1", "n2"));
  EXPECT_EQ(sink_.sent(), want);
  // Indexes are zero-based list positions: the nameless bundle and the nameless replica each come
  // first in their list.
  expectInt(oneRecord(cap_, "Bundle has no ID"), "bundle_index", 0);
  const auto noReplicaId = oneRecord(cap_, "Bundle replica has no ID");
  EXPECT_EQ(noReplicaId.level, Level::Warn);
  expectInt(noReplicaId, "replica_index", 0);
  expectInts(oneRecord(cap_, kBundlesExposed), {{"processed_bundles", 1}, {"warning_issues_count", 2}});
}

TEST_F(BundlesTest, NoBundles) {
  run({});
  EXPECT_TRUE(sink_.sent().empty());
  EXPECT_EQ(oneRecord(cap_, "No bundles found in the cluster").level, Level::Info);
  // An empty list ends without the completion record, so no totals are logged either.
  EXPECT_TRUE(cap_.find(kBundlesExposed).empty());
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
