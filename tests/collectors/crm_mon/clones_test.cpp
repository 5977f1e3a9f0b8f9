/*
 * Checks what exposeResourcesClone sends to the sink and what it logs for a list of clones. The
 * tests build clones from small member structs, pass them through run(), compare the sent samples
 * in order with a hand-built list, and look up captured log records by message text. For one clone
 * the expected order is the multi-state sample, the samples of plain members, those of
 * cloned-group members, the active count and, for a multi-state clone only, the promoted count.
 * Sink and log capture are shared by all passes inside one test, so the table loops call fresh()
 * before each case.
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

// The record that closes a whole pass. Its totals cover all clones of the pass, so one such record
// is expected however many clones are given.
constexpr const char* kClonesExposed = "Resource clone metrics exposure completed";
constexpr const char* kCloneHealth = "Resource clone health statistics";
constexpr const char* kCloneHealthBelow = "Resource clone health is below recommended threshold";
constexpr const char* kPromotedLine = "Clone resource is promoted to master";

// The per-clone completion line, told from the member lines of the same text
// by its `resources_count`.
std::vector<logger::CapturedRecord> cloneDoneLines(const logger::Capture& cap) {
  // Capture order is kept, so with several clones index 0 belongs to the clone processed first.
  std::vector<logger::CapturedRecord> out;
  for (auto& r : cap.find("Clone resource processing completed"))
    if (r.has("resources_count")) out.push_back(r);
  return out;
}

ClonedGroupStruct instance(std::string id, std::vector<ResourceStruct> members) {
  ClonedGroupStruct g;
  g.ID = std::move(id);
  // The count has to be read before the vector is moved into the struct two lines below, since a
  // moved-from vector no longer holds the members.
  g.NumberResources = static_cast<double>(members.size());
  g.Managed = true;
  g.Resource = std::move(members);
  return g;
}

// Starts from a clone without plain members and attaches the group instances. A test that needs
// both kinds fills Resource afterwards.
CloneStruct clonedGroup(std::string id, bool multiState, std::vector<ClonedGroupStruct> instances) {
  CloneStruct c = clone(std::move(id), multiState, {});
  c.Group = std::move(instances);
  return c;
}

// Takes the member by value, so one template member can appear in a table under several roles
// without being changed itself.
ResourceStruct withRole(ResourceStruct r, std::string role) {
  r.Role = std::move(role);
  return r;
}

class ClonesTest : public ExposeTest {
 protected:
  void run(const std::vector<CloneStruct>& clones) { c_.exposeResourcesClone(sink_, clones); }
};

TEST_F(ClonesTest, PlainCloneOnThreeNodesSendsTwentySamples) {
  const std::vector<ResourceStruct> members{running("ping:0", {"N1"}, "ocf::pacemaker:ping"),
                                            running("ping:1", {"N2"}, "ocf::pacemaker:ping"),
                                            running("ping:2", {"N3"}, "ocf::pacemaker:ping")};
  run({clone("C", false, members)});

  // A running member of a clone that is not multi-state gives 6 samples for its node. With the
  // multi-state sample in front and the active count behind, that is 1 + 3 * 6 + 1 = 20, the total
  // the log records must report. No promoted count is expected here.
  std::vector<SentSample> want{{"pacemaker_clone_multistate", 0, {"C"}}};
  for (int i = 0; i < 3; ++i) append(want, memberSamples(members[i], "C", "N" + std::to_string(i + 1)));
  want.push_back({"pacemaker_clone_num_active", 3, {"C"}});
  EXPECT_EQ(sink_.sent(), want);

  const auto done = oneRecord(cap_, kClonesExposed);
  expectField(done, "function", Kind::Text, "exposeResourcesClone");
  EXPECT_EQ(kindOf(done, "duration_ms"), Kind::Int64);
  expectInts(done, {{"total_metrics", 20}, {"processed_clones", 1}, {"active_resources", 3}, {"promoted_resources", 0},
                    {"managed_resources", 3}, {"clone_issues_count", 0}});
  expectField(done, "clone_type_stats", Kind::Map, "map[ocf::pacemaker:ping:3]");
  expectField(done, "node_clone_stats", Kind::Map, "map[N1:1 N2:1 N3:1]");
  // All three members run, so health is 100, and neither the threshold warning nor another Warn
  // line may appear.
  expectField(oneRecord(cap_, kCloneHealth), "health_percentage", Kind::Double, "100");
  EXPECT_TRUE(messagesAt(cap_, Level::Warn).empty());
  EXPECT_TRUE(cap_.find("Clone resource is in multistate mode").empty());

  const auto lines = cloneDoneLines(cap_);
  // ASSERT leaves the test on a mismatch, so lines[0] is not read from an empty vector.
  ASSERT_EQ(lines.size(), 1u);
  expectInt(lines[0], "resources_count", 3);
  expectInt(lines[0], "metrics_emitted", 20);
  const auto active = cap_.find("Clone resource is active");
  ASSERT_EQ(active.size(), 3u);
  expectField(active[2], "clone_id", Kind::Text, "C");
  expectField(active[2], "node_name", Kind::Text, "N3");
  expectField(cap_.find("Processing clone resource node assignment")[0], "clone_id", Kind::Text, "C");
}

TEST_F(ClonesTest, OnlyMasterOrPromotedCountAsPromoted) {
  struct Case {
    const char* role;
    int promoted;
  };
  // The comparison is exact and case-sensitive: "Master" and "Promoted" give 1, while their
  // lower-case spellings and an empty role give 0 like an unpromoted member.
  const Case cases[] = {{"Master", 1}, {"Promoted", 1}, {"master", 0}, {"promoted", 0},
                        {"Slave", 0},  {"Unpromoted", 0}, {"", 0}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string("role '") + tc.role + "'");
    fresh();
    ResourceStruct first = running("db:0", {"n1"});
    first.Role = tc.role;
    // The second member stays "Slave" in each case, so a promoted count of 1 can only come from
    // the first.
    ResourceStruct second = running("db:1", {"n2"});
    second.Role = "Slave";
    run({clone("ms", true, {first, second})});

    std::vector<SentSample> want{{"pacemaker_clone_multistate", 1, {"ms"}}};
    // The fourth argument adds the promoted sample that members of a multi-state clone carry. It
    // is expected with value 0 as well, so an unpromoted member still has 7 samples, not 6.
    append(want, memberSamples(first, "ms", "n1", tc.promoted));
    append(want, memberSamples(second, "ms", "n2", 0));
    want.push_back({"pacemaker_clone_num_active", 2, {"ms"}});
    // A multi-state clone reports its promoted count even when it is 0, which keeps "none
    // promoted" apart from "cannot be promoted".
    want.push_back({"pacemaker_clone_num_promoted", double(tc.promoted), {"ms"}});
    EXPECT_EQ(sink_.sent(), want);

    expectInt(oneRecord(cap_, kClonesExposed), "promoted_resources", tc.promoted);
    const auto lines = cap_.find(kPromotedLine);
    ASSERT_EQ(lines.size(), static_cast<size_t>(tc.promoted));
    if (tc.promoted) {
      EXPECT_EQ(lines[0].level, Level::Debug);
      expectField(lines[0], "resource_id", Kind::Text, "db:0");
      expectField(lines[0], "clone_id", Kind::Text, "ms");
      expectField(lines[0], "node_name", Kind::Text, "n1");
    }
    EXPECT_EQ(cap_.find("Clone resource is in multistate mode").size(), 1u);
  }
}

TEST_F(ClonesTest, StoppedInstancesSendNoMemberSamples) {
  // Neither member runs on a node, so only the three samples of the clone itself remain, with both
  // counts at 0.
  run({clone("ms", true, {stopped("db:0"), stopped("db:1")})});

  EXPECT_EQ(sink_.sent(), (std::vector<SentSample>{{"pacemaker_clone_multistate", 1, {"ms"}},
                                                   {"pacemaker_clone_num_active", 0, {"ms"}},
                                                   {"pacemaker_clone_num_promoted", 0, {"ms"}}}));
  // Three samples are fewer than the 7 the pass expects at least for this input, and it logs both
  // numbers.
  const auto lower = oneRecord(cap_, "Total metrics count seems lower than expected for clone resources");
  expectInts(lower, {{"expected_min", 7}, {"actual", 3}, {"clones", 1}});

  const auto done = oneRecord(cap_, kClonesExposed);
  // Stopped members enter neither the managed nor the unmanaged total, but the role statistics
  // still count both of them.
  expectInts(done, {{"active_resources", 0}, {"managed_resources", 0}, {"unmanaged_resources", 0}});
  expectField(done, "clone_role_stats", Kind::Map, "map[Stopped:2]");
  const auto health = oneRecord(cap_, kCloneHealth);
  // With a total of 0 there is nothing to divide by. The percentage is expected to be 0, not NaN,
  // and therefore also falls below the threshold of 85.
  expectField(health, "health_percentage", Kind::Double, "0");
  expectInt(health, "total_resources", 0);
  expectField(oneRecord(cap_, kCloneHealthBelow), "threshold", Kind::Double, "85");
}

TEST_F(ClonesTest, ClonesAndMembersWithoutIdAreSkipped) {
  const ResourceStruct kept = running("kept", {"n1"});
  // A clone without an ID is dropped with everything in it, so "hidden" leaves no trace. A member
  // without an ID drops only itself, and its sibling "kept" is still sent.
  run({clone("", true, {running("hidden", {"n1"})}), clone("C", false, {running("", {"n1"}), kept})});

  std::vector<SentSample> want{{"pacemaker_clone_multistate", 0, {"C"}}};
  append(want, memberSamples(kept, "C", "n1"));
  // The member without an ID runs on n1 too, yet it is not counted: the active count is 1, not 2.
  want.push_back({"pacemaker_clone_num_active", 1, {"C"}});
  EXPECT_EQ(sink_.sent(), want);

  const auto noCloneId = oneRecord(cap_, "Clone resource has no ID");
  EXPECT_EQ(noCloneId.level, Level::Warn);
  expectInt(noCloneId, "clone_index", 0);
  const auto noMemberId = oneRecord(cap_, "Resource in clone has no ID");
  expectField(noMemberId, "clone_id", Kind::Text, "C");
  expectInt(noMemberId, "resource_index", 0);
  for (const auto& r : cap_.find("Processing resource in clone")) EXPECT_EQ(r.text("clone_id"), "C");

  const auto done = oneRecord(cap_, kClonesExposed);
  expectInt(done, "processed_clones", 1);
  // One warning for the clone without an ID and one for the member without an ID.
  expectInt(done, "warning_issues_count", 2);
}

TEST_F(ClonesTest, CountSamplesCarryEachClonesOwnInstances) {
  ResourceStruct a0 = running("a:0", {"n1"});
  a0.Role = "Master";
  ResourceStruct a1 = running("a:1", {"n2"});
  a1.Role = "Slave";
  ResourceStruct b0 = running("b:0", {"n1"});
  b0.Role = "Promoted";
  ResourceStruct b1 = running("b:1", {"n2"});
  ResourceStruct b2 = running("b:2", {"n3"});
  b1.Role = b2.Role = "Unpromoted";
  // The clones differ in size so that a running total leaking into the samples would show: B would
  // then report 5 active and 2 promoted instead of 3 and 1.
  run({clone("A", true, {a0, a1}), clone("B", true, {b0, b1, b2})});

  EXPECT_EQ(sink_.sent("pacemaker_clone_num_active"),
            (std::vector<SentSample>{{"pacemaker_clone_num_active", 2, {"A"}},
                                     {"pacemaker_clone_num_active", 3, {"B"}}}));
  EXPECT_EQ(sink_.sent("pacemaker_clone_num_promoted"),
            (std::vector<SentSample>{{"pacemaker_clone_num_promoted", 1, {"A"}},
                                     {"pacemaker_clone_num_promoted", 1, {"B"}}}));

  // The log lines keep the totals of the pass.
  const auto lines = cloneDoneLines(cap_);
  ASSERT_EQ(lines.size(), 2u);
  expectInts(lines[0], {{"active_resources", 2}, {"promoted_resources", 1}, {"metrics_emitted", 17}});
  // These fields accumulate over the pass. A sends 3 samples of its own plus 2 * 7 = 17, B sends 3
  // + 3 * 7 = 24, so B's line shows 41, the same as the closing record.
  expectInts(lines[1], {{"active_resources", 5}, {"promoted_resources", 2}, {"metrics_emitted", 17 + 24}});
  const auto done = oneRecord(cap_, kClonesExposed);
  expectInts(done, {{"active_resources", 5}, {"promoted_resources", 2}, {"total_metrics", 41}});
}

TEST_F(ClonesTest, AFailedEmissionIsCaughtAndCountSamplesFollow) {
  sink_.failOnSend(2);  // multi-state sample, then the first promoted sample throws
  // One member on two nodes, so that a failure on n1 can be followed by a normal emission on n2.
  ResourceStruct m = running("db:0", {"n1", "n2"});
  m.Role = "Master";
  run({clone("ms", true, {m})});

  // The exception ends the emission for n1 only: its remaining six samples are not sent, while n2
  // gets its full set of seven.
  std::vector<SentSample> want{{"pacemaker_clone_multistate", 1, {"ms"}}};
  append(want, memberSamples(m, "ms", "n2", 1));
  // The counts go by clone member, not by node, so a member placed on two nodes adds 1. The failed
  // send does not lower them.
  want.push_back({"pacemaker_clone_num_active", 1, {"ms"}});
  want.push_back({"pacemaker_clone_num_promoted", 1, {"ms"}});
  EXPECT_EQ(sink_.sent(), want);

  const auto panic = panicRecord(cap_, "Panic occurred while emitting clone resource metrics", "injected send failure");
  expectField(panic, "clone_id", Kind::Text, "ms");
  expectField(panic, "resource_id", Kind::Text, "db:0");
  expectField(panic, "node_name", Kind::Text, "n1");
  expectField(panic, "function", Kind::Text, "clone_resource_metrics_emission");
  // Only samples that got through are counted: 1 multi-state + 7 for n2 + 2 counts = 10.
  expectInt(oneRecord(cap_, kClonesExposed), "total_metrics", 10);
  expectInt(oneRecord(cap_, kClonesExposed), "promoted_resources", 1);
}

TEST_F(ClonesTest, CriticalMembersGiveCloneTextsAndNoCriticalLine) {
  ResourceStruct bad = running("ip:1", {"n2"});
  bad.Blocked = true;
  // A target role that differs from the role of a running member produces the role transition
  // record checked below.
  bad.TargetRole = "Stopped";
  run({clone("C", false, {running("ip:0", {"n1"}), bad})});

  const auto blocked = oneRecord(cap_, "Clone resource is blocked - check constraints and dependencies");
  EXPECT_EQ(blocked.level, Level::Error);
  expectField(blocked, "clone_id", Kind::Text, "C");
  const auto issues = oneRecord(cap_, "Clone resource has status issues");
  expectField(issues, "issues", Kind::List, "[blocked]");
  expectField(issues, "clone_id", Kind::Text, "C");
  expectField(oneRecord(cap_, "Clone resource role transition in progress"), "clone_id", Kind::Text, "C");
  const auto found = oneRecord(cap_, "Found clone resources with potential issues");
  expectField(found, "issues", Kind::List, "[Clone C Resource ip:1 has critical issues: blocked]");

  const auto done = oneRecord(cap_, kClonesExposed);
  expectInt(done, "blocked_resources", 1);
  expectInt(done, "critical_issues_count", 1);
  const auto health = oneRecord(cap_, kCloneHealth);
  // This is 2 / 3 * 100, with the total of 3 expected although the clone has only two members. It
  // lies below 85, so the threshold warning follows.
  expectField(health, "health_percentage", Kind::Double, "66.66666666666666");
  expectInt(health, "total_resources", 3);
  EXPECT_EQ(cap_.find(kCloneHealthBelow).size(), 1u);
  // The blocked message must be the only Error line: the critical issue shows up in the issue list
  // and the counters, not as a further error of its own.
  EXPECT_EQ(messagesAt(cap_, Level::Error),
            (std::vector<std::string>{"Clone resource is blocked - check constraints and dependencies"}));
}

// A cloned group's members carry the group instance as a label of its own,
// on the clone's families with seven labels.
TEST_F(ClonesTest, ClonedGroupMembersCarryTheirGroupInstance) {
  const ResourceStruct dlm0 = running("dlm", {"n1"}, "ocf:pacemaker:controld");
  const ResourceStruct lvm0 = running("lvmlockd", {"n1"}, "ocf:heartbeat:lvmlockd");
  const ResourceStruct dlm1 = running("dlm", {"n2"}, "ocf:pacemaker:controld");
  const ResourceStruct lvm1 = running("lvmlockd", {"n2"}, "ocf:heartbeat:lvmlockd");
  const ResourceStruct plain = running("ping", {"n3"});
  // Two instances run with two members each and the third is stopped. The stopped one must add
  // neither samples nor an active instance.
  CloneStruct c = clonedGroup("dlm-clone", false,
                              {instance("dlm-group:0", {dlm0, lvm0}), instance("dlm-group:1", {dlm1, lvm1}),
                               instance("dlm-group:2", {stopped("dlm"), stopped("lvmlockd")})});
  c.Resource = {plain};
  run({c});

  std::vector<SentSample> want{{"pacemaker_clone_multistate", 0, {"dlm-clone"}}};
  // The plain member is attached last but expected first, because a clone's own members are sent
  // before those of its groups.
  append(want, memberSamples(plain, "dlm-clone", "n3"));
  append(want, nestedMemberSamples(dlm0, "dlm-clone", "dlm-group:0", "n1"));
  append(want, nestedMemberSamples(lvm0, "dlm-clone", "dlm-group:0", "n1"));
  append(want, nestedMemberSamples(dlm1, "dlm-clone", "dlm-group:1", "n2"));
  append(want, nestedMemberSamples(lvm1, "dlm-clone", "dlm-group:1", "n2"));
  // Counts instances: the plain member plus the two running group instances. The closing record
  // below counts members instead and gives 1 + 4 = 5.
  want.push_back({"pacemaker_clone_num_active", 3, {"dlm-clone"}});
  EXPECT_EQ(sink_.sent(), want);
  // Sample 0 is the multi-state one and 1 to 6 belong to the plain member, so 7 is the first
  // sample of a group member. The two kinds differ in the "group" label.
  EXPECT_EQ(sink_.samples()[1].desc->labelNames(),
            (std::vector<std::string>{"id", "clone_id", "node_name", "resource_agent", "role", "target_role"}));
  EXPECT_EQ(sink_.samples()[7].desc->labelNames(),
            (std::vector<std::string>{"id", "clone_id", "group", "node_name", "resource_agent", "role", "target_role"}));

  const auto assignment = cap_.find("Processing clone resource node assignment");
  // One line per running member and node: the plain member at index 0, then the four group
  // members.
  ASSERT_EQ(assignment.size(), 5u);
  expectField(assignment[1], "group", Kind::Text, "dlm-group:0");
  expectField(assignment[1], "clone_id", Kind::Text, "dlm-clone");
  EXPECT_FALSE(assignment[0].has("group"));
  // 1 multi-state + 5 members * 6 samples + 1 active count = 32.
  expectInts(oneRecord(cap_, kClonesExposed), {{"active_resources", 5}, {"total_metrics", 32}});
}

// A group instance counts as running when all its members run and as
// promoted when any member is promoted.
TEST_F(ClonesTest, ClonedGroupInstancesAreTheClonesInstances) {
  struct Case {
    const char* name;
    CloneStruct clone;
    double active;
    double promoted;  // < 0: no promoted count (not multi-state)
  };
  const ResourceStruct up = running("a", {"n1"});
  ResourceStruct down = running("b", {"n1"});
  // Only the flag is cleared and the node stays, so a member that is placed on a node but not
  // active must keep its instance from counting.
  down.Active = false;
  // With {up, down} in g:0 and {up} in g:1 only g:1 is complete, which gives 1. An instance
  // without members would pass an "all members run" check trivially, so its expected 0 needs
  // separate handling. Two unpromoted members leave g:1 unpromoted, while a single "Promoted" is
  // enough for g:0.
  const std::vector<Case> cases = {
      {"all members running", clonedGroup("c", false, {instance("g:0", {up, up}), instance("g:1", {up})}), 2, -1},
      {"one member down", clonedGroup("c", false, {instance("g:0", {up, down}), instance("g:1", {up})}), 1, -1},
      {"an instance without members runs nothing", clonedGroup("c", false, {instance("g:0", {})}), 0, -1},
      {"stopped instances", clonedGroup("c", false, {instance("g:0", {stopped("a")}), instance("g:1", {})}), 0, -1},
      {"one promoted member promotes its instance",
       clonedGroup("c", true,
                   {instance("g:0", {withRole(up, "Promoted"), withRole(up, "Unpromoted")}),
                    instance("g:1", {withRole(up, "Unpromoted"), withRole(up, "Unpromoted")})}),
       2, 1},
      {"Master as well, in every instance",
       clonedGroup("c", true, {instance("g:0", {withRole(up, "Master")}), instance("g:1", {withRole(up, "Master")})}),
       2, 2},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fresh();
    run({tc.clone});
    EXPECT_EQ(sink_.sent("pacemaker_clone_num_active"),
              (std::vector<SentSample>{{"pacemaker_clone_num_active", tc.active, {"c"}}}));
    const auto promoted = sink_.sent("pacemaker_clone_num_promoted");
    if (tc.promoted < 0) {
      EXPECT_TRUE(promoted.empty());
    } else {
      EXPECT_EQ(promoted, (std::vector<SentSample>{{"pacemaker_clone_num_promoted", tc.promoted, {"c"}}}));
    }
  }
}

TEST_F(ClonesTest, ClonedGroupInstanceWithoutIdIsSkipped) {
  const ResourceStruct kept = running("a", {"n2"});
  // Both instances hold a member named "a", and the node tells them apart: only n2 may appear in
  // the samples.
  run({clonedGroup("c", false, {instance("", {running("a", {"n1"})}), instance("g:1", {kept})})});

  std::vector<SentSample> want{{"pacemaker_clone_multistate", 0, {"c"}}};
  append(want, nestedMemberSamples(kept, "c", "g:1", "n2"));
  // The instance without an ID is left out of the active count too, although its member runs.
  want.push_back({"pacemaker_clone_num_active", 1, {"c"}});
  EXPECT_EQ(sink_.sent(), want);
  const auto noId = oneRecord(cap_, "Group in clone has no ID");
  EXPECT_EQ(noId.level, Level::Warn);
  expectInt(noId, "group_index", 0);
  expectInt(oneRecord(cap_, kClonesExposed), "warning_issues_count", 1);
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
