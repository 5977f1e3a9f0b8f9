/*
 * Checks how exposeResources turns standalone resources into samples and log records, and how the
 * pass carries on after a failed send. Tests build resources with running() or stopped(), alter
 * single fields, run the step and then look at both the sink and the captured log. Cases in a
 * table call fresh() before each run, because sink and log would otherwise add up across cases.
 * The final tests cover mostCommon, which picks the top entry of a count map, and the entry lines
 * that the standalone, group and clone steps have in common.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "collectors/crm_mon/expose_resource_pass.h"
#include "expose_fixture.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;
using logger::Kind;
using logger::Level;

// Records are looked up by their message text, so rewording a line in the collector means changing
// it here too.
constexpr const char* kResourcesExposed = "Standalone resource metrics exposure completed";
constexpr const char* kResourceHealth = "Standalone resource health statistics";
constexpr const char* kResourceHealthBelow = "Standalone resource health is below recommended threshold";
constexpr const char* kLower = "Total metrics count seems lower than expected for standalone resources";
constexpr const char* kStatusIssues = "Standalone resource has status issues";

class ResourcesTest : public ExposeTest {
 protected:
  void run(const std::vector<ResourceStruct>& resources) { c_.exposeResources(sink_, resources); }
  // A fresh case: "vip" running on n1, changed by `change`.
  void runVip(const std::function<void(ResourceStruct&)>& change) {
    // This has to come before the run, so that the counts and single-record lookups see this case
    // alone.
    fresh();
    ResourceStruct r = running("vip", {"n1"});
    change(r);
    run({r});
  }
};

TEST_F(ResourcesTest, OneResourceOnOneNodeSendsSixSamplesAndAHealthyReport) {
  run({running("vip", {"node1"})});

  // The label order is resource, node, agent, role and target role; later tests rely on it when
  // they read labels by index.
  const std::vector<std::string> labels{"vip", "node1", "ocf::heartbeat:IPaddr2", "Started", ""};
  const std::vector<SentSample> want{
      {"pacemaker_resource_active", 1, labels},  {"pacemaker_resource_orphaned", 0, labels},
      {"pacemaker_resource_blocked", 0, labels}, {"pacemaker_resource_managed", 1, labels},
      {"pacemaker_resource_failed", 0, labels},  {"pacemaker_resource_failure_ignored", 0, labels},
  };
  EXPECT_EQ(sink_.sent(), want);

  // This is the complete sequence at debug level, so adding, dropping or moving a debug line in
  // the pass breaks this test even when the samples are right.
  EXPECT_EQ(messagesAt(cap_, Level::Debug),
            (std::vector<std::string>{"Starting to expose standalone resource metrics", "Processing standalone resource",
                                      "Starting standalone resource data validation",
                                      "Standalone resource validation completed", "Processing resource node assignment",
                                      "Resource is active", "Standalone resource processing completed"}));
  EXPECT_EQ(messagesAt(cap_, Level::Info),
            (std::vector<std::string>{"Standalone resource processing summary", kResourcesExposed, kResourceHealth}));
  EXPECT_TRUE(messagesAt(cap_, Level::Warn).empty());
  EXPECT_TRUE(messagesAt(cap_, Level::Error).empty());

  const auto done = oneRecord(cap_, kResourcesExposed);
  expectField(done, "function", Kind::Text, "exposeResources");
  // The duration differs from run to run, so only its kind is checked.
  EXPECT_EQ(kindOf(done, "duration_ms"), Kind::Int64);
  expectInts(done, {{"total_metrics", 6}, {"processed_resources", 1}, {"active_resources", 1}, {"managed_resources", 1},
                    {"unmanaged_resources", 0}, {"failed_resources", 0}, {"resource_issues_count", 0},
                    {"critical_issues_count", 0}, {"warning_issues_count", 0}});
  // Maps are compared in their rendered form. Keys appear in sorted order, as the longer summary
  // map below shows, which keeps the text stable.
  expectField(done, "resource_type_stats", Kind::Map, "map[ocf::heartbeat:IPaddr2:1]");
  expectField(done, "resource_role_stats", Kind::Map, "map[Started:1]");
  expectField(done, "node_resource_stats", Kind::Map, "map[node1:1]");

  const auto health = oneRecord(cap_, kResourceHealth);
  expectField(health, "health_percentage", Kind::Double, "100");
  expectInt(health, "active_resources", 1);
  expectInt(health, "total_resources", 1);

  expectField(oneRecord(cap_, "Standalone resource processing summary"), "summary", Kind::Map,
              "map[busiest_node:node1 critical_issues:0 health_percentage:100 most_common_role:Started "
              "most_common_type:ocf::heartbeat:IPaddr2 total_processed:1]");

  const auto processing = oneRecord(cap_, "Processing standalone resource");
  expectInt(processing, "resource_index", 0);
  expectInt(processing, "node_count", 1);
  expectField(processing, "target_role", Kind::Text, "");
  expectField(oneRecord(cap_, "Standalone resource validation completed"), "issues", Kind::List, "[]");
  const auto member = oneRecord(cap_, "Standalone resource processing completed");
  expectInt(member, "resource_index", 0);
  expectField(member, "resource_status", Kind::Map,
              "map[active:true blocked:false failed:false failure_ignored:false managed:true orphaned:false]");
}

// Samples are sent per node entry, and a stopped resource has none, so nothing reaches the sink.
// The resource still counts in the per-resource totals and in the type and role maps, while the
// node map stays empty.
TEST_F(ResourcesTest, StoppedPrimitiveSendsNothingButIsCounted) {
  ResourceStruct db = stopped("db", "ocf::heartbeat:pgsql");
  run({db});

  EXPECT_TRUE(sink_.sent().empty());
  const auto done = oneRecord(cap_, kResourcesExposed);
  expectInts(done, {{"total_metrics", 0}, {"processed_resources", 1}, {"active_resources", 0},
                    {"managed_resources", 1}});
  expectField(done, "resource_role_stats", Kind::Map, "map[Stopped:1]");
  expectField(done, "resource_type_stats", Kind::Map, "map[ocf::heartbeat:pgsql:1]");
  expectField(done, "node_resource_stats", Kind::Map, "map[]");

  // The expected minimum is six samples for each resource. One resource gives 6, and the 0 samples
  // sent fall short of it, hence this record.
  const auto lower = oneRecord(cap_, kLower);
  expectInts(lower, {{"expected_min", 6}, {"actual", 0}, {"resources", 1}});
  // No active resource out of one gives 0 percent, which is under the threshold of 85 and brings
  // the extra record.
  expectField(oneRecord(cap_, kResourceHealth), "health_percentage", Kind::Double, "0");
  const auto below = oneRecord(cap_, kResourceHealthBelow);
  expectField(below, "threshold", Kind::Double, "85");
  // Status issues are judged for each node entry, so a resource without nodes logs none, whatever
  // its state.
  EXPECT_TRUE(cap_.find(kStatusIssues).empty());
  // With no node counted, the busiest node falls back to the word none.
  EXPECT_NE(oneRecord(cap_, "Standalone resource processing summary").text("summary").find("busiest_node:none"),
            std::string::npos);
}

// The node list is taken entry by entry without removing duplicates: a node listed twice gets
// twelve samples and a count of 2. An empty name is skipped with a warning, and the entries after
// it are still handled.
TEST_F(ResourcesTest, EveryNamedNodeEntrySendsItsOwnSixSamples) {
  struct Case {
    const char* name;
    std::vector<std::string> nodes;
    std::vector<std::string> sentNodes;  // node_name of each group of six
    const char* nodeStats;
    int warnings;
  };
  const Case cases[] = {
      {"two nodes", {"n1", "n2"}, {"n1", "n2"}, "map[n1:1 n2:1]", 0},
      {"same node twice", {"n1", "n1"}, {"n1", "n1"}, "map[n1:2]", 0},
      {"empty name skipped", {"", "n2"}, {"n2"}, "map[n2:1]", 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fresh();
    ResourceStruct r = running("vip", tc.nodes);
    // The role stays Started, so this target causes a transition line, and clearing Managed causes
    // a status issue. Both lines then appear once for each named node, which lets the loops below
    // count them.
    r.TargetRole = "Stopped";
    r.Managed = false;
    run({r});

    const auto sent = sink_.sent();
    ASSERT_EQ(sent.size(), 6 * tc.sentNodes.size());
    // Samples come in runs of six per node entry: indexes 0 to 5 belong to the first sent node and
    // 6 to 11 to the second. Label 1 is the node.
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].labels[1], tc.sentNodes[i / 6]) << i;

    // Per node: status issues and role transition; per resource: state counts.
    const auto issues = cap_.find(kStatusIssues);
    const auto transitions = cap_.find("Resource role transition in progress");
    ASSERT_EQ(issues.size(), tc.sentNodes.size());
    ASSERT_EQ(transitions.size(), tc.sentNodes.size());
    for (size_t i = 0; i < tc.sentNodes.size(); ++i) {
      EXPECT_EQ(issues[i].text("node_name"), tc.sentNodes[i]);
      EXPECT_EQ(transitions[i].text("node_name"), tc.sentNodes[i]);
    }
    const auto done = oneRecord(cap_, kResourcesExposed);
    // Samples grow with the number of nodes, but the resource counts once: two nodes give 12
    // metrics and still one active, unmanaged resource.
    expectInts(done, {{"total_metrics", static_cast<int>(sent.size())}, {"active_resources", 1},
                      {"unmanaged_resources", 1}, {"warning_issues_count", tc.warnings}});
    expectField(done, "node_resource_stats", Kind::Map, tc.nodeStats);

    const auto empty = cap_.find("Node name is empty for resource assignment");
    ASSERT_EQ(empty.size(), static_cast<size_t>(tc.warnings));
    if (!empty.empty()) {
      expectField(empty[0], "resource_id", Kind::Text, "vip");
      // The index is the position in the resource's own node list, where the empty name comes
      // first.
      expectInt(empty[0], "node_index", 0);
    }
  }
}

// Shows when an inactive or unmanaged resource is reported as an issue and when its state is
// accepted as intended.
TEST_F(ResourcesTest, StatusIssuesFollowTheFlagsAndExactRoles) {
  struct Case {
    const char* name;
    std::function<void(ResourceStruct&)> change;
    const char* issues;  // nullptr: no status-issue line
  };
  // Inactivity is accepted only if the role or the target role is exactly Stopped; the lowercase
  // spelling does not count. Being unmanaged is accepted when the role is Stopped, and the last
  // case shows that inactivity alone does not excuse it. The issues are listed in a fixed order,
  // failed, blocked, orphaned, inactive_unexpectedly, unmanaged, whatever order the flags were set
  // in.
  const Case cases[] = {
      {"healthy", [](ResourceStruct&) {}, nullptr},
      {"inactive with role Stopped", [](ResourceStruct& r) { r.Active = false, r.Role = "Stopped"; }, nullptr},
      {"inactive with target Stopped", [](ResourceStruct& r) { r.Active = false, r.TargetRole = "Stopped"; }, nullptr},
      {"inactive with role stopped", [](ResourceStruct& r) { r.Active = false, r.Role = "stopped"; },
       "[inactive_unexpectedly]"},
      {"inactive with target stopped", [](ResourceStruct& r) { r.Active = false, r.TargetRole = "stopped"; },
       "[inactive_unexpectedly]"},
      {"critical flags", [](ResourceStruct& r) { r.Orphaned = r.Blocked = r.Failed = true; },
       "[failed blocked orphaned]"},
      {"unmanaged while started", [](ResourceStruct& r) { r.Managed = false; }, "[unmanaged]"},
      {"unmanaged while Stopped", [](ResourceStruct& r) { r.Managed = false, r.Active = false, r.Role = "Stopped"; },
       nullptr},
      {"everything at once",
       [](ResourceStruct& r) { r.Failed = true, r.Active = false, r.Managed = false; },
       "[failed inactive_unexpectedly unmanaged]"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    runVip(tc.change);

    // Flags change the sample values but not their number, so an inactive or failed resource on a
    // node also sends six.
    EXPECT_EQ(sink_.sent().size(), 6u);
    const auto found = cap_.find(kStatusIssues);
    if (tc.issues == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].level, Level::Warn);
    expectField(found[0], "issues", Kind::List, tc.issues);
    expectField(found[0], "resource_id", Kind::Text, "vip");
    expectField(found[0], "node_name", Kind::Text, "n1");
  }
}

TEST_F(ResourcesTest, RoleTransitionNeedsADifferentNonEmptyTarget) {
  struct Case {
    const char* role;
    const char* target;
    bool logged;
  };
  // The comparison is exact, so started to Started counts as a transition, and so does an empty
  // role with a target. An empty target means that no other role is asked for and logs nothing.
  const Case cases[] = {
      {"Started", "Stopped", true},  {"Started", "", false},         {"Started", "Started", false},
      {"started", "Started", true},  {"", "Started", true},          {"Slave", "Master", true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.role) + " -> " + tc.target);
    fresh();
    ResourceStruct r = running("vip", {"n1"});
    r.Role = tc.role;
    r.TargetRole = tc.target;
    run({r});

    const auto found = cap_.find("Resource role transition in progress");
    ASSERT_EQ(found.size(), tc.logged ? 1u : 0u);
    if (!tc.logged) continue;
    EXPECT_EQ(found[0].level, Level::Info);
    expectField(found[0], "current_role", Kind::Text, tc.role);
    expectField(found[0], "target_role", Kind::Text, tc.target);
    expectField(found[0], "node_name", Kind::Text, "n1");
  }
}

TEST_F(ResourcesTest, EachFlagLogsItsOwnLine) {
  struct Case {
    const char* name;
    std::function<void(ResourceStruct&)> change;
    Level level;
    const char* message;
    // Null when the line has no such field to check.
    const char* extraKey;  // a field beyond resource_id and node_name
    const char* extraText;
  };
  // Each case changes one flag of an otherwise healthy resource, so the line it looks for can be
  // traced to that flag. Levels differ on purpose: orphaned, blocked and failed are errors,
  // unmanaged and ignored failures are information, and inactive is debug.
  const Case cases[] = {
      {"inactive", [](ResourceStruct& r) { r.Active = false; }, Level::Debug, "Resource is inactive", "role",
       "Started"},
      {"orphaned", [](ResourceStruct& r) { r.Orphaned = true; }, Level::Error,
       "Resource is orphaned - requires immediate attention", nullptr, nullptr},
      {"blocked", [](ResourceStruct& r) { r.Blocked = true; }, Level::Error,
       "Resource is blocked - check constraints and dependencies", nullptr, nullptr},
      {"unmanaged", [](ResourceStruct& r) { r.Managed = false; }, Level::Info,
       "Resource is unmanaged - cluster will not monitor or control it", nullptr, nullptr},
      {"failed", [](ResourceStruct& r) { r.Failed = true; }, Level::Error,
       "Resource has failed - check logs and resource status", "resource_agent", "ocf::heartbeat:IPaddr2"},
      {"failure ignored", [](ResourceStruct& r) { r.FailureIgnored = true; }, Level::Info,
       "Resource failures are being ignored by cluster", nullptr, nullptr},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    runVip(tc.change);

    const auto line = oneRecord(cap_, tc.message);
    EXPECT_EQ(line.level, tc.level);
    expectField(line, "resource_id", Kind::Text, "vip");
    expectField(line, "node_name", Kind::Text, "n1");
    if (tc.extraKey) expectField(line, tc.extraKey, Kind::Text, tc.extraText);
    // The active line is independent of the other flags: it is missing only in the inactive case.
    // Wrapping the literal in std::string compares the text and not the pointers.
    EXPECT_EQ(cap_.find("Resource is active").size(), tc.message == std::string("Resource is inactive") ? 0u : 1u);
  }
}

// Critical issues are counted by flag, but the issue text is written once for each resource.
TEST_F(ResourcesTest, CriticalFlagsGiveAnIssueTextAndTheCriticalLine) {
  ResourceStruct bad = running("vip", {"n1"});
  bad.Failed = true;
  bad.Orphaned = true;
  run({bad, running("web", {"n2"})});

  const auto done = oneRecord(cap_, kResourcesExposed);
  // The failed and orphaned flags of vip give 2 critical issues, joined in one text, so
  // resource_issues_count is 1. The healthy web adds nothing to either.
  expectInts(done, {{"critical_issues_count", 2}, {"resource_issues_count", 1}, {"failed_resources", 1},
                    {"orphaned_resources", 1}, {"blocked_resources", 0}});

  const auto found = oneRecord(cap_, "Found standalone resources with potential issues");
  EXPECT_EQ(found.level, Level::Warn);
  expectField(found, "issues", Kind::List, "[Resource vip has critical issues: failed, orphaned]");
  expectInt(found, "count", 1);

  const auto critical = oneRecord(cap_, "Critical issues detected in standalone resources");
  EXPECT_EQ(critical.level, Level::Error);
  expectInts(critical, {{"critical_issues", 2}, {"failed_resources", 1}, {"orphaned_resources", 1}});
  // The critical line closes the log, after the summary and health records.
  EXPECT_EQ(cap_.messages().back(), "Critical issues detected in standalone resources");
}

// The word unknown is used only as a key in the statistics. The samples keep the empty agent and
// role as they were given.
TEST_F(ResourcesTest, EmptyAgentAndRoleCountAsUnknownButLabelsStayEmpty) {
  ResourceStruct r = running("vip", {"n1"}, "");
  r.Role = "";
  run({r});

  for (const auto& s : sink_.sent()) {
    EXPECT_EQ(s.labels[2], "");
    EXPECT_EQ(s.labels[3], "");
  }
  const auto warn = oneRecord(cap_, "Resource has no resource agent defined");
  EXPECT_EQ(warn.level, Level::Warn);
  expectField(warn, "resource_id", Kind::Text, "vip");
  const auto done = oneRecord(cap_, kResourcesExposed);
  expectField(done, "resource_type_stats", Kind::Map, "map[unknown:1]");
  expectField(done, "resource_role_stats", Kind::Map, "map[unknown:1]");
}

TEST_F(ResourcesTest, HealthBelowEightyFiveWarns) {
  struct Case {
    int active;
    int total;
    const char* health;
    bool warns;
  };
  // The limit itself passes: 17 of 20 is exactly 85 and does not warn, while 4 of 5 is 80 and
  // does.
  const Case cases[] = {{4, 5, "80", true}, {17, 20, "85", false}, {5, 5, "100", false}, {0, 2, "0", true}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.active) + " of " + std::to_string(tc.total));
    fresh();
    std::vector<ResourceStruct> resources;
    for (int i = 0; i < tc.total; ++i) {
      resources.push_back(running("r" + std::to_string(i), {"n1"}));
      // The first tc.active resources are active and the rest are not. All keep their node, so
      // only the flag moves the percentage.
      resources.back().Active = i < tc.active;
    }
    run(resources);

    const auto health = oneRecord(cap_, kResourceHealth);
    expectField(health, "health_percentage", Kind::Double, tc.health);
    expectInt(health, "total_resources", tc.total);
    const auto below = cap_.find(kResourceHealthBelow);
    ASSERT_EQ(below.size(), tc.warns ? 1u : 0u);
    if (tc.warns) {
      expectField(below[0], "health_percentage", Kind::Double, tc.health);
      expectField(below[0], "threshold", Kind::Double, "85");
    }
    // The space after the number marks its end, so 85 would not match a longer value such as 85.5.
    // It is there because another key follows this one in the rendered map.
    EXPECT_NE(oneRecord(cap_, "Standalone resource processing summary")
                  .text("summary")
                  .find(std::string("health_percentage:") + tc.health + " "),
              std::string::npos);
  }
}

// Agent A has 3 resources against 1 for B, and role Slave has 3 against 1 for Started. Node n2 is
// listed by a1, a2 and a3, and n1 by a2 and b1, so n2 wins with 3 to 2 although n1 sorts first.
TEST_F(ResourcesTest, SummaryNamesTheMostCommonAgentRoleAndNode) {
  ResourceStruct a1 = running("a1", {"n2"}, "A");
  ResourceStruct a2 = running("a2", {"n1", "n2"}, "A");
  ResourceStruct b1 = running("b1", {"n1"}, "B");
  ResourceStruct a3 = running("a3", {"n2"}, "A");
  a2.Role = b1.Role = a3.Role = "Slave";
  run({a1, b1, a2, a3});

  const std::string summary = oneRecord(cap_, "Standalone resource processing summary").text("summary");
  EXPECT_NE(summary.find("most_common_type:A "), std::string::npos) << summary;
  EXPECT_NE(summary.find("most_common_role:Slave "), std::string::npos) << summary;
  EXPECT_NE(summary.find("busiest_node:n2 "), std::string::npos) << summary;
}

// An exception while sending for one node entry ends the samples of that entry only. It is logged
// as a panic, and the next node still gets its full six.
TEST_F(ResourcesTest, AFailedEmissionIsCaughtAndThePassGoesOn) {
  struct Case {
    const char* name;
    int failOnSend;
    std::string nodeName;  // of the first node entry
    int sentOnFirstNode;
    const char* panic;  // nullptr: only that there is one
  };
  // In the first case the sink throws on the third send, after two samples got through. In the
  // second the node name itself is refused, so nothing is sent for that entry; the wording of that
  // error is left open.
  const Case cases[] = {
      {"third send throws", 3, "n1", 2, "injected send failure"},
      {"node name not UTF-8", 0, "n\xff", 0, nullptr},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fresh();
    sink_.failOnSend(tc.failOnSend);
    ResourceStruct r = running("vip", {tc.nodeName, "n2"});
    // Gives the resource a status issue and an unmanaged line, which the checks after the panic
    // look for.
    r.Managed = false;
    run({r});

    const auto sent = sink_.sent();
    // The first node contributes 2 or 0 samples and n2 always six, for totals of 8 and 6.
    ASSERT_EQ(sent.size(), static_cast<size_t>(tc.sentOnFirstNode + 6));
    for (int i = 0; i < tc.sentOnFirstNode; ++i) EXPECT_EQ(sent[i].labels[1], tc.nodeName);
    // This holds in both cases: where the first node sent nothing, the first sample is the one
    // that opens the set of n2.
    EXPECT_EQ(sent[0].name, "pacemaker_resource_active");
    EXPECT_EQ(sent.back().labels[1], "n2");

    const auto panic = oneRecord(cap_, "Panic occurred while emitting standalone resource metrics");
    EXPECT_EQ(panic.level, Level::Error);
    ASSERT_TRUE(panic.has("panic"));
    EXPECT_EQ(panic.field("panic")->kind, Kind::Error);
    if (tc.panic) {
      EXPECT_EQ(panic.text("panic"), tc.panic);
    }
    EXPECT_FALSE(panic.text("panic").empty());
    expectField(panic, "function", Kind::Text, "resource_metrics_emission");
    expectField(panic, "resource_id", Kind::Text, "vip");
    expectField(panic, "node_name", Kind::Text, tc.nodeName);

    // The same node entry still gets its status issues after the failure.
    const auto messages = cap_.messages();
    const auto at = std::find(messages.begin(), messages.end(), "Panic occurred while emitting standalone resource metrics");
    ASSERT_NE(at, messages.end());
    EXPECT_EQ(*(at + 1), kStatusIssues);
    // The unmanaged line of the first node was never reached.
    EXPECT_EQ(cap_.find("Resource is unmanaged - cluster will not monitor or control it").size(), 1u);
    // The total counts samples that were really sent, so the one that threw is left out: 2 + 6 = 8
    // and 0 + 6 = 6.
    expectInt(oneRecord(cap_, kResourcesExposed), "total_metrics", tc.sentOnFirstNode + 6);
  }
}

TEST(MostCommon, KeepsTheFirstStrictlyHighestCount) {
  struct Case {
    std::map<std::string, int> stats;
    const char* want;
  };
  // A std::map visits its keys in sorted order and not in the order written, so in the tie A comes
  // first even though B is listed first. An empty map gives none.
  const Case cases[] = {
      {{}, "none"},
      {{{"A", 1}, {"B", 3}, {"C", 2}}, "B"},
      {{{"B", 2}, {"A", 2}}, "A"},  // a tie goes to the first key visited
  };
  for (const auto& tc : cases) EXPECT_EQ(mostCommon(tc.stats), tc.want);
}

// The three resource steps share their entry lines.
TEST_F(ResourcesTest, EveryResourceStepCountsItsItemsAndStopsWhenThereAreNone) {
  // The same vip is used alone, as a group member and as a clone instance. The locals group and
  // clone hide the helper functions of those names within this test.
  const ResourceStruct vip = running("vip", {"n1"});
  GroupStruct group;
  group.ID = "g";
  group.Resource = {vip};
  CloneStruct clone;
  clone.ID = "c";
  clone.Resource = {vip};
  // Runs the step over no item or over one.
  using Step = std::function<void(const crmMonCollector&, exposition::MetricSink&, bool one)>;
  // Describes one step: the function name it logs, how to run it, its first message, the field
  // holding the item count, and the message for an empty list.
  struct Case {
    const char* function;
    Step step;
    const char* start;
    const char* countKey;
    const char* nothing;
  };
  const Case cases[] = {
      {"exposeResources",
       [&](const crmMonCollector& c, exposition::MetricSink& s, bool one) {
         c.exposeResources(s, one ? std::vector{vip} : std::vector<ResourceStruct>{});
       },
       "Starting to expose standalone resource metrics", "resources_count",
       "No standalone resources found in the cluster"},
      {"exposeResourcesGroup",
       [&](const crmMonCollector& c, exposition::MetricSink& s, bool one) {
         c.exposeResourcesGroup(s, one ? std::vector{group} : std::vector<GroupStruct>{});
       },
       "Starting to expose resource group metrics", "groups_count", "No resource groups found in the cluster"},
      {"exposeResourcesClone",
       [&](const crmMonCollector& c, exposition::MetricSink& s, bool one) {
         c.exposeResourcesClone(s, one ? std::vector{clone} : std::vector<CloneStruct>{});
       },
       "Starting to expose resource clone metrics", "clones_count", "No clone resources found in the cluster"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.function);
    // The empty run comes first, and each run starts with a clean sink and log.
    for (bool one : {false, true}) {
      fresh();
      tc.step(c_, sink_, one);
      const auto messages = cap_.messages();
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.front(), tc.start);
      const auto start = oneRecord(cap_, tc.start);
      EXPECT_EQ(start.level, Level::Debug);
      expectField(start, "function", Kind::Text, tc.function);
      expectInt(start, tc.countKey, one ? 1 : 0);
      // With an item the step goes on past its entry line, so it is enough that samples were sent
      // and the message for an empty list is missing. The details of such a pass are not checked
      // here.
      if (one) {
        EXPECT_FALSE(sink_.sent().empty());
        EXPECT_TRUE(cap_.find(tc.nothing).empty());
        continue;
      }
      EXPECT_TRUE(sink_.sent().empty());
      // An empty list ends the step after exactly these two lines: no samples, no summary and no
      // health record, and so no percentage over zero resources.
      EXPECT_EQ(messages, (std::vector<std::string>{tc.start, tc.nothing}));
      const auto nothing = oneRecord(cap_, tc.nothing);
      EXPECT_EQ(nothing.level, Level::Info);
      expectField(nothing, "function", Kind::Text, tc.function);
    }
  }
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
