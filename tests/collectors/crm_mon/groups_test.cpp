/*
 * Drives exposeResourcesGroup with hand-built groups and checks the samples, the log lines and the
 * totals in the completion record. A group gives one sample of its own, then six for each member
 * on each node it runs on; the numbers expected below follow from that. State counters work per
 * member and node, while the type and role statistics and the issue texts work per member, and
 * several tests use a member on two nodes or on none to keep the two apart. The message constants
 * must match the logged text exactly, as records are looked up by it.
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

constexpr const char* kGroupsExposed = "Resource group metrics exposure completed";
constexpr const char* kGroupDone = "Resource group processing completed";
constexpr const char* kGroupHealth = "Resource group health statistics";
constexpr const char* kGroupHealthBelow = "Resource group health is below recommended threshold";

class GroupsTest : public ExposeTest {
 protected:
  // Hands over the whole list in one call, because the counters and the completion record cover
  // all groups of a run.
  void run(const std::vector<GroupStruct>& groups) { c_.exposeResourcesGroup(sink_, groups); }
};

// One group sample plus two members with six samples each makes 13.
TEST_F(GroupsTest, TwoMembersOnOneNodeSendThirteenSamples) {
  const ResourceStruct ip = running("ip", {"N"}, "ocf::heartbeat:IPaddr2");
  ResourceStruct web = running("web", {"N"}, "ocf::heartbeat:apache");
  web.TargetRole = "Started";
  run({group("G", 2, {ip, web})});

  std::vector<SentSample> want{{"pacemaker_group_resource_number", 2, {"G"}}};
  for (const auto& m : {ip, web}) append(want, memberSamples(m, "G", "N"));
  EXPECT_EQ(sink_.sent(), want);
  // Spells one sample out in full, so the order of the labels is fixed here and does not rest on
  // memberSamples alone.
  EXPECT_EQ(want[1], (SentSample{"pacemaker_resource_active", 1, {"ip", "G", "N", "ocf::heartbeat:IPaddr2", "Started", ""}}));

  const auto done = oneRecord(cap_, kGroupsExposed);
  expectField(done, "function", Kind::Text, "exposeResourcesGroup");
  EXPECT_EQ(kindOf(done, "duration_ms"), Kind::Int64);
  expectInts(done, {{"total_metrics", 13}, {"processed_groups", 1}, {"active_resources", 2}, {"managed_resources", 2},
                    {"unmanaged_resources", 0}, {"group_issues_count", 0}, {"warning_issues_count", 0}});
  expectField(done, "group_type_stats", Kind::Map, "map[ocf::heartbeat:IPaddr2:1 ocf::heartbeat:apache:1]");
  expectField(done, "group_role_stats", Kind::Map, "map[Started:2]");
  expectField(done, "node_group_stats", Kind::Map, "map[N:2]");
  // Groups do not report a promoted count, so the field has to be absent, not zero.
  EXPECT_FALSE(done.has("promoted_resources"));

  const auto health = oneRecord(cap_, kGroupHealth);
  expectField(health, "health_percentage", Kind::Double, "100");
  expectInt(health, "total_resources", 2);
  EXPECT_TRUE(messagesAt(cap_, Level::Warn).empty());
  EXPECT_TRUE(messagesAt(cap_, Level::Error).empty());

  const auto groupLine = oneRecord(cap_, "Processing resource group");
  // The group's resource number is held as a double and logged as one, unlike the int counters
  // around it.
  expectField(groupLine, "resources", Kind::Double, "2");
  const auto groupDone = oneRecord(cap_, kGroupDone);
  expectField(groupDone, "resources_count", Kind::Double, "2");
  expectInt(groupDone, "metrics_emitted", 13);

  // Member lines carry the group and leave out the primitive-only fields.
  const auto members = cap_.find("Group resource processing completed");
  ASSERT_EQ(members.size(), 2u);
  expectField(members[1], "group_id", Kind::Text, "G");
  expectField(members[1], "resource_id", Kind::Text, "web");
  EXPECT_FALSE(members[1].has("resource_index"));
  const auto active = cap_.find("Group resource is active");
  ASSERT_EQ(active.size(), 2u);
  expectField(active[0], "group_id", Kind::Text, "G");
  expectField(active[0], "node_name", Kind::Text, "N");
  // The index counts from 0 within the group, so the second member has 1.
  expectInt(cap_.find("Processing resource in group")[1], "resource_index", 1);
}

TEST_F(GroupsTest, GroupsAndMembersWithoutIdAreSkipped) {
  const ResourceStruct nameless = running("", {"n1"});
  const ResourceStruct kept = running("kept", {"n1"});
  // The first group has a valid member, so only the missing group ID can keep "hidden" out. In the
  // second group the nameless member is skipped and the next one still processed.
  run({group("", 1, {running("hidden", {"n1"})}), group("G", 2, {nameless, kept})});

  // The value stays 2 although one member is sent: it is the number the group itself states, not a
  // count of the members handled.
  std::vector<SentSample> want{{"pacemaker_group_resource_number", 2, {"G"}}};
  append(want, memberSamples(kept, "G", "n1"));
  EXPECT_EQ(sink_.sent(), want);

  const auto noGroupId = oneRecord(cap_, "Resource group has no ID");
  EXPECT_EQ(noGroupId.level, Level::Warn);
  expectInt(noGroupId, "group_index", 0);
  const auto noMemberId = oneRecord(cap_, "Resource in group has no ID");
  EXPECT_EQ(noMemberId.level, Level::Warn);
  expectField(noMemberId, "group_id", Kind::Text, "G");
  expectInt(noMemberId, "resource_index", 0);
  // The nameless group's members are not looked at.
  for (const auto& r : cap_.find("Processing resource in group")) EXPECT_EQ(r.text("group_id"), "G");

  const auto done = oneRecord(cap_, kGroupsExposed);
  expectInt(done, "processed_groups", 1);
  // One warning for the group without ID and one for the member without ID.
  expectInt(done, "warning_issues_count", 2);
  expectField(done, "group_type_stats", Kind::Map, "map[ocf::heartbeat:IPaddr2:1]");
}

TEST_F(GroupsTest, AllStoppedGroupSendsOnlyItsGroupSample) {
  // Stopped members run on no node, so there is no node to send member samples for, and the group
  // sample stands alone.
  run({group("G", 0, {stopped("a"), stopped("b")})});

  EXPECT_EQ(sink_.sent(), (std::vector<SentSample>{{"pacemaker_group_resource_number", 0, {"G"}}}));
  const auto lower = oneRecord(cap_, "Total metrics count seems lower than expected for resource groups");
  // One processed group sets the minimum at 6, and the single sample sent falls below it.
  expectInts(lower, {{"expected_min", 6}, {"actual", 1}, {"groups", 1}});
  // The space after the 0 is part of the match, so a value such as 0.5 would not pass.
  EXPECT_NE(oneRecord(cap_, "Resource group processing summary").text("summary").find("health_percentage:0 "),
            std::string::npos);
  const auto health = oneRecord(cap_, kGroupHealth);
  // With nothing counted the total is 0. The percentage must come out as 0 and not as the result
  // of a division by zero, and it then falls below the threshold of 85.
  expectField(health, "health_percentage", Kind::Double, "0");
  expectInt(health, "total_resources", 0);
  expectField(oneRecord(cap_, kGroupHealthBelow), "threshold", Kind::Double, "85");

  // State is counted per member and node: stopped members count nowhere.
  const auto done = oneRecord(cap_, kGroupsExposed);
  expectInt(done, "managed_resources", 0);
  expectInt(done, "unmanaged_resources", 0);
  expectField(done, "group_role_stats", Kind::Map, "map[Stopped:2]");
}

TEST_F(GroupsTest, FailedMemberOnTwoNodesCountsTwiceButHasOneIssueText) {
  ResourceStruct db = running("db", {"n1", "n2"}, "ocf::heartbeat:pgsql");
  // The member is failed and still active on both nodes, so each node adds to both counters.
  db.Failed = true;
  // The wanted role differs from the role the member is running in, which gives a transition line
  // for each node.
  db.TargetRole = "Stopped";
  run({group("G", 1, {db})});

  const auto failed = cap_.find("Group resource has failed - check logs and resource status");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].level, Level::Error);
  expectField(failed[1], "resource_agent", Kind::Text, "ocf::heartbeat:pgsql");
  expectField(failed[1], "node_name", Kind::Text, "n2");

  // Failed, active and critical counts are 2, one per node, but group_issues_count is 1 because
  // the issue text names the member without its node and is listed once.
  const auto done = oneRecord(cap_, kGroupsExposed);
  expectInts(done, {{"failed_resources", 2}, {"active_resources", 2}, {"critical_issues_count", 2},
                    {"group_issues_count", 1}});
  const auto found = oneRecord(cap_, "Found resource groups with potential issues");
  expectField(found, "issues", Kind::List, "[Group G Resource db has critical issues: failed]");
  expectInt(found, "count", 1);

  const auto health = oneRecord(cap_, kGroupHealth);
  expectField(health, "health_percentage", Kind::Double, "50");
  // The total of 4 holds the two active and the two failed placements of the same member, so
  // health is 2 of 4, or 50 percent, and again below 85.
  expectInt(health, "total_resources", 4);
  EXPECT_EQ(cap_.find(kGroupHealthBelow).size(), 1u);

  const auto issues = cap_.find("Group resource has status issues");
  ASSERT_EQ(issues.size(), 2u);
  expectField(issues[0], "group_id", Kind::Text, "G");
  expectField(issues[0], "issues", Kind::List, "[failed]");
  const auto transitions = cap_.find("Group resource role transition in progress");
  ASSERT_EQ(transitions.size(), 2u);
  expectField(transitions[1], "group_id", Kind::Text, "G");
  expectField(transitions[1], "target_role", Kind::Text, "Stopped");

  // Groups end their report without a critical-issues line.
  EXPECT_EQ(messagesAt(cap_, Level::Error),
            (std::vector<std::string>{"Group resource has failed - check logs and resource status",
                                      "Group resource has failed - check logs and resource status"}));
}

TEST_F(GroupsTest, GroupCompletionLinesShowRunningTotals) {
  ResourceStruct orphan = running("b1", {"n1"});
  // An orphaned member is a critical issue, placed in the second group so that the first line must
  // still show 0.
  orphan.Orphaned = true;
  run({group("A", 1, {running("a1", {"n1"})}), group("B", 1, {orphan})});

  const auto lines = cap_.find(kGroupDone);
  ASSERT_EQ(lines.size(), 2u);
  expectField(lines[0], "group_id", Kind::Text, "A");
  // The first group shows 1 + 6 = 7 and the second 14, its own 7 added to those before it. Reading
  // the second line as that group's own count would be wrong.
  expectInt(lines[0], "metrics_emitted", 7);
  expectInt(lines[0], "critical_issues", 0);
  expectField(lines[1], "group_id", Kind::Text, "B");
  expectInts(lines[1], {{"metrics_emitted", 14}, {"critical_issues", 1}, {"warning_issues", 0}});
}

TEST_F(GroupsTest, AFailedEmissionStopsThatNodesSamplesAndCounts) {
  sink_.failOnSend(3);  // group sample, active, then orphaned throws
  ResourceStruct m = running("m", {"n1", "n2"});
  run({group("G", 1, {m})});

  // Node n1 keeps the sample sent before the throw and loses the rest; n2 gets its full six.
  std::vector<SentSample> want{{"pacemaker_group_resource_number", 1, {"G"}},
                               memberSamples(m, "G", "n1")[0]};
  append(want, memberSamples(m, "G", "n2"));
  EXPECT_EQ(sink_.sent(), want);

  const auto panic = panicRecord(cap_, "Panic occurred while emitting group resource metrics", "injected send failure");
  expectField(panic, "group_id", Kind::Text, "G");
  expectField(panic, "resource_id", Kind::Text, "m");
  expectField(panic, "node_name", Kind::Text, "n1");
  expectField(panic, "function", Kind::Text, "group_resource_metrics_emission");

  const auto done = oneRecord(cap_, kGroupsExposed);
  // The total is 1 + 1 + 6 = 8. On n1 the active count was taken before the throw and the managed
  // count was not reached, so active is 2 and managed is 1.
  expectInts(done, {{"total_metrics", 8}, {"active_resources", 2}, {"managed_resources", 1}});
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
