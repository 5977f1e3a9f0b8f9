/*
 * Walks resources of four kinds, sends their state gauges and logs how the pass went. A
 * ResourceKind table supplies the texts, log keys and gauge members, so one ResourcePass serves
 * every kind. Control runs from enterContainer to walkMembers, walkMember and emitStates, which
 * share the pass's counters, statistics and issue texts. Once the walk is over, conclude checks
 * the sample total and logs a summary, and report logs the closing figures. Both only read the
 * tallies, so they belong after the last member.
 */
#include "metrics/expose/resource_pass.h"

#include <cstdint>
#include <exception>
#include <utility>

#include "utils/error.h"

namespace corvane::metrics {

using logger::Level;

// The container texts and keys are null, so enterContainer and walkMembers must not be used with
// this kind; its members go to walkMember with a subject that has no container. With countsPerNode
// false, emitStates raises only the sample total, and the state counters that health and the
// closing report read have to be filled elsewhere.
const ResourceKind kStandaloneKind{
    .function = "exposeResources",
    .starting = "Starting to expose standalone resource metrics",
    .countKey = "resources_count",
    .noneFound = "No standalone resources found in the cluster",
    .containerKey = nullptr,
    .issuePrefix = nullptr,
    .nestedKey = nullptr,
    .nestedStates = {},
    .containerProcessing = nullptr,
    .containerIndexKey = nullptr,
    .containerNoId = nullptr,
    .memberProcessing = nullptr,
    .memberNoId = nullptr,
    .nodeAssignment = "Processing resource node assignment",
    .statusIssues = "Standalone resource has status issues",
    .roleTransition = "Resource role transition in progress",
    .memberCompleted = "Standalone resource processing completed",
    .panic = "Panic occurred while emitting standalone resource metrics",
    .panicFunction = "resource_metrics_emission",
    .promoted = nullptr,
    .active = "Resource is active",
    .inactive = "Resource is inactive",
    .orphaned = "Resource is orphaned - requires immediate attention",
    .blocked = "Resource is blocked - check constraints and dependencies",
    .unmanaged = "Resource is unmanaged - cluster will not monitor or control it",
    .failed = "Resource has failed - check logs and resource status",
    .failureIgnored = "Resource failures are being ignored by cluster",
    .states = {nullptr,
               &crmMonCollector::crmMonResourceActive,
               &crmMonCollector::crmMonResourceOrphaned,
               &crmMonCollector::crmMonResourceBlocked,
               &crmMonCollector::crmMonResourceManaged,
               &crmMonCollector::crmMonResourceFailed,
               &crmMonCollector::crmMonResourceFailureIgnored},
    .countsPerNode = false,
    .minSamplesPerItem = 6,
    .lowerThanExpected = "Total metrics count seems lower than expected for standalone resources",
    .itemsKey = "resources",
    .summary = "Standalone resource processing summary",
    .completed = "Standalone resource metrics exposure completed",
    .processedKey = "processed_resources",
    .typeStatsKey = "resource_type_stats",
    .roleStatsKey = "resource_role_stats",
    .nodeStatsKey = "node_resource_stats",
    .issuesCountKey = "resource_issues_count",
    .foundIssues = "Found standalone resources with potential issues",
    .healthStatistics = "Standalone resource health statistics",
    .healthBelow = "Standalone resource health is below recommended threshold",
    .criticalDetected = "Critical issues detected in standalone resources",
    .healthFromStates = false,
    .reportsPromoted = false,
};

// A null text switches its log line off only where the code tests for it: inactive, unmanaged,
// failureIgnored, roleTransition and criticalDetected. The texts for active, orphaned, blocked and
// failed are used untested and must be set. The null promoted entries mean that this kind must be
// walked with withPromoted false.
const ResourceKind kGroupKind{
    .function = "exposeResourcesGroup",
    .starting = "Starting to expose resource group metrics",
    .countKey = "groups_count",
    .noneFound = "No resource groups found in the cluster",
    .containerKey = "group_id",
    .issuePrefix = "Group",
    .nestedKey = nullptr,
    .nestedStates = {},
    .containerProcessing = "Processing resource group",
    .containerIndexKey = "group_index",
    .containerNoId = "Resource group has no ID",
    .memberProcessing = "Processing resource in group",
    .memberNoId = "Resource in group has no ID",
    .nodeAssignment = "Processing resource node assignment",
    .statusIssues = "Group resource has status issues",
    .roleTransition = "Group resource role transition in progress",
    .memberCompleted = "Group resource processing completed",
    .panic = "Panic occurred while emitting group resource metrics",
    .panicFunction = "group_resource_metrics_emission",
    .promoted = nullptr,
    .active = "Group resource is active",
    .inactive = nullptr,
    .orphaned = "Group resource is orphaned - requires immediate attention",
    .blocked = "Group resource is blocked - check constraints and dependencies",
    .unmanaged = "Group resource is unmanaged - cluster will not monitor or control it",
    .failed = "Group resource has failed - check logs and resource status",
    .failureIgnored = "Group resource failures are being ignored by cluster",
    .states = {nullptr,
               &crmMonCollector::crmMonResourceGroupActive,
               &crmMonCollector::crmMonResourceGroupOrphaned,
               &crmMonCollector::crmMonResourceGroupBlocked,
               &crmMonCollector::crmMonResourceGroupManaged,
               &crmMonCollector::crmMonResourceGroupFailed,
               &crmMonCollector::crmMonResourceGroupFailureIgnored},
    .countsPerNode = true,
    .minSamplesPerItem = 6,
    .lowerThanExpected = "Total metrics count seems lower than expected for resource groups",
    .itemsKey = "groups",
    .summary = "Resource group processing summary",
    .completed = "Resource group metrics exposure completed",
    .processedKey = "processed_groups",
    .typeStatsKey = "group_type_stats",
    .roleStatsKey = "group_role_stats",
    .nodeStatsKey = "node_group_stats",
    .issuesCountKey = "group_issues_count",
    .foundIssues = "Found resource groups with potential issues",
    .healthStatistics = "Resource group health statistics",
    .healthBelow = "Resource group health is below recommended threshold",
    .criticalDetected = nullptr,
    .healthFromStates = true,
    .reportsPromoted = false,
};

// The one kind with promoted gauges and a promoted text, so the one that can be walked with
// withPromoted true. Members inside a cloned group use nestedStates, whose gauges take the group
// as an extra label; direct members use states.
const ResourceKind kCloneKind{
    .function = "exposeResourcesClone",
    .starting = "Starting to expose resource clone metrics",
    .countKey = "clones_count",
    .noneFound = "No clone resources found in the cluster",
    .containerKey = "clone_id",
    .issuePrefix = "Clone",
    .nestedKey = "group",
    .nestedStates = {&crmMonCollector::crmMonResourceClonedGroupPromoted,
                     &crmMonCollector::crmMonResourceClonedGroupActive,
                     &crmMonCollector::crmMonResourceClonedGroupOrphaned,
                     &crmMonCollector::crmMonResourceClonedGroupBlocked,
                     &crmMonCollector::crmMonResourceClonedGroupManaged,
                     &crmMonCollector::crmMonResourceClonedGroupFailed,
                     &crmMonCollector::crmMonResourceClonedGroupFailureIgnored},
    .containerProcessing = "Processing clone resource",
    .containerIndexKey = "clone_index",
    .containerNoId = "Clone resource has no ID",
    .memberProcessing = "Processing resource in clone",
    .memberNoId = "Resource in clone has no ID",
    .nodeAssignment = "Processing clone resource node assignment",
    .statusIssues = "Clone resource has status issues",
    .roleTransition = "Clone resource role transition in progress",
    .memberCompleted = "Clone resource processing completed",
    .panic = "Panic occurred while emitting clone resource metrics",
    .panicFunction = "clone_resource_metrics_emission",
    .promoted = "Clone resource is promoted to master",
    .active = "Clone resource is active",
    .inactive = nullptr,
    .orphaned = "Clone resource is orphaned - requires immediate attention",
    .blocked = "Clone resource is blocked - check constraints and dependencies",
    .unmanaged = "Clone resource is unmanaged - cluster will not monitor or control it",
    .failed = "Clone resource has failed - check logs and resource status",
    .failureIgnored = "Clone resource failures are being ignored by cluster",
    .states = {&crmMonCollector::crmMonResourceClonePromoted,
               &crmMonCollector::crmMonResourceCloneActive,
               &crmMonCollector::crmMonResourceCloneOrphaned,
               &crmMonCollector::crmMonResourceCloneBlocked,
               &crmMonCollector::crmMonResourceCloneManaged,
               &crmMonCollector::crmMonResourceCloneFailed,
               &crmMonCollector::crmMonResourceCloneFailureIgnored},
    .countsPerNode = true,
    .minSamplesPerItem = 7,
    .lowerThanExpected = "Total metrics count seems lower than expected for clone resources",
    .itemsKey = "clones",
    .summary = "Clone resource processing summary",
    .completed = "Resource clone metrics exposure completed",
    .processedKey = "processed_clones",
    .typeStatsKey = "clone_type_stats",
    .roleStatsKey = "clone_role_stats",
    .nodeStatsKey = "node_clone_stats",
    .issuesCountKey = "clone_issues_count",
    .foundIssues = "Found clone resources with potential issues",
    .healthStatistics = "Resource clone health statistics",
    .healthBelow = "Resource clone health is below recommended threshold",
    .criticalDetected = nullptr,
    .healthFromStates = true,
    .reportsPromoted = true,
};

// Bundles are new to operators' logs: state changes show at error level
// (failed, blocked, orphaned) and in the summary, not as info lines per sample.
const ResourceKind kBundleKind{
    .function = "exposeBundles",
    .starting = "Starting to expose bundle metrics",
    .countKey = "bundles_count",
    .noneFound = "No bundles found in the cluster",
    .containerKey = "bundle_id",
    .issuePrefix = "Bundle",
    .nestedKey = "replica_id",
    .nestedStates = {nullptr,
                     &crmMonCollector::crmMonResourceBundleActive,
                     &crmMonCollector::crmMonResourceBundleOrphaned,
                     &crmMonCollector::crmMonResourceBundleBlocked,
                     &crmMonCollector::crmMonResourceBundleManaged,
                     &crmMonCollector::crmMonResourceBundleFailed,
                     &crmMonCollector::crmMonResourceBundleFailureIgnored},
    .containerProcessing = "Processing bundle",
    .containerIndexKey = "bundle_index",
    .containerNoId = "Bundle has no ID",
    .memberProcessing = "Processing resource in bundle",
    .memberNoId = "Resource in bundle has no ID",
    .nodeAssignment = "Processing bundle resource node assignment",
    .statusIssues = "Bundle resource has status issues",
    .roleTransition = nullptr,
    .memberCompleted = "Bundle resource processing completed",
    .panic = "Panic occurred while emitting bundle resource metrics",
    .panicFunction = "bundle_resource_metrics_emission",
    .promoted = nullptr,
    .active = "Bundle resource is active",
    .inactive = nullptr,
    .orphaned = "Bundle resource is orphaned - requires immediate attention",
    .blocked = "Bundle resource is blocked - check constraints and dependencies",
    .unmanaged = nullptr,
    .failed = "Bundle resource has failed - check logs and resource status",
    .failureIgnored = nullptr,
    .states = {},
    .countsPerNode = true,
    .minSamplesPerItem = 5,
    .lowerThanExpected = "Total metrics count seems lower than expected for bundles",
    .itemsKey = "bundles",
    .summary = "Bundle processing summary",
    .completed = "Bundle metrics exposure completed",
    .processedKey = "processed_bundles",
    .typeStatsKey = "bundle_type_stats",
    .roleStatsKey = "bundle_role_stats",
    .nodeStatsKey = "node_bundle_stats",
    .issuesCountKey = "bundle_issues_count",
    .foundIssues = "Found bundles with potential issues",
    .healthStatistics = "Bundle health statistics",
    .healthBelow = "Bundle health is below recommended threshold",
    .criticalDetected = nullptr,
    .healthFromStates = true,
    .reportsPromoted = false,
};

namespace {

// Percent, on the same 0 to 100 scale as healthPercentage.
constexpr double kHealthThreshold = 85.0;

// Lists what is wrong with a resource for the warning in walkMember. It is wider than the critical
// set of failed, blocked and orphaned: the last two checks add states that are logged but never
// counted as critical.
logger::List statusIssues(const ResourceStruct& r) {
  logger::List issues;
  if (r.Failed) issues.emplace_back("failed");
  if (r.Blocked) issues.emplace_back("blocked");
  if (r.Orphaned) issues.emplace_back("orphaned");
  // Inactivity is expected when the resource is stopped or meant to be. Inactive with role
  // Starting and target role Started is listed, and so is an empty target role; a target role of
  // Stopped is not.
  if (!r.Active && r.Role != "Stopped" && r.TargetRole != "Stopped") issues.emplace_back("inactive_unexpectedly");
  if (!r.Managed && r.Role != "Stopped") issues.emplace_back("unmanaged");
  return issues;
}

// Joins the critical states in a fixed order: failed and orphaned give "failed, orphaned". The
// result is empty when none is set, so walkMember calls it only after testing the same three
// flags.
std::string criticalWords(const ResourceStruct& r) {
  std::string words;
  auto add = [&](bool on, const char* word) {
    if (!on) return;
    // The separator goes in only before a second or later word, which leaves none at either end.
    if (!words.empty()) words += ", ";
    words += word;
  };
  add(r.Failed, "failed");
  add(r.Blocked, "blocked");
  add(r.Orphaned, "orphaned");
  return words;
}

logger::Map resourceStatus(const ResourceStruct& r) {
  return {{"active", r.Active},   {"failed", r.Failed},   {"blocked", r.Blocked},
          {"orphaned", r.Orphaned}, {"managed", r.Managed}, {"failure_ignored", r.FailureIgnored}};
}

}  // namespace

// Accepts both the older and the newer Pacemaker name for the role. The match is exact and
// case-sensitive.
bool isPromotedRole(const std::string& role) { return role == "Master" || role == "Promoted"; }

// Returns the key with the highest count, or "none" for an empty map.
std::string mostCommon(const std::map<std::string, int>& stats) {
  std::string best = "none";
  int bestCount = 0;
  for (const auto& [key, count] : stats) {
    // The strict comparison lets the first key win a tie, and the map iterates in sorted order, so
    // {a: 2, b: 2} gives a on every run.
    if (count > bestCount) {
      best = key;
      bestCount = count;
    }
  }
  return best;
}

// Sends the state gauges of one resource on one node: six samples, or seven with the promoted one.
// Each state follows the same steps: send, count and log if set, then raise the total. The total
// therefore covers only the states that got through; if the third of six sends throws, it has
// risen by two.
void ResourcePass::emitStates(const ResourceSubject& s, const ResourceStruct& m, const ResourceNodeStruct& node,
                              bool withPromoted) {
  // A nested subject must come with a kind that fills nestedStates, and a plain one with a kind
  // that fills states. The bundle kind leaves states empty, so its members always need a nestedId,
  // or send would go through a null member pointer.
  const StateFamilies& f = s.nestedId ? kind.nestedStates : kind.states;
  // Null turns the count lambda into a no-op, while total below is raised for every kind.
  ResourceCounters* perNode = kind.countsPerNode ? &counts : nullptr;
  int& total = counts.total;
  // An exception ends this node's remaining samples but not the walk: it is logged here and
  // walkMember goes on with the next node. Building the labels is inside the block as well, so a
  // failure there sends nothing.
  try {
    // The values are positional and must match the label order of the gauges. The number differs
    // by subject: seven with a nested ID, six with just a container, five for a standalone
    // resource.
    const exposition::LabelValues labels =
        s.nestedId ? exposition::LabelValues{m.ID,      *s.containerId,  *s.nestedId, node.Name,
                                             m.ResourceAgent, m.Role, m.TargetRole}
        : s.containerId
            ? exposition::LabelValues{m.ID, *s.containerId, node.Name, m.ResourceAgent, m.Role, m.TargetRole}
            : exposition::LabelValues{m.ID, node.Name, m.ResourceAgent, m.Role, m.TargetRole};
    auto send = [&](DescField field, bool value) { sendGauge(out_, collector_.*field, gaugeValue(value), labels); };
    // Takes a pointer to the counter member, so that the test for per-node counting sits in one
    // place.
    auto count = [&](int ResourceCounters::*field) {
      if (perNode) ++(perNode->*field);
    };

    // Needs a kind whose promoted gauge and text are both set, since neither is tested for null.
    if (withPromoted) {
      const bool promoted = isPromotedRole(m.Role);
      send(f.promoted, promoted);
      if (promoted) {
        count(&ResourceCounters::promoted);
        LOG_RESOURCE(Level::Debug, kind.promoted, s, {"node_name", node.Name});
      }
      ++total;
    }

    send(f.active, m.Active);
    if (m.Active) {
      count(&ResourceCounters::active);
      LOG_RESOURCE(Level::Debug, kind.active, s, {"node_name", node.Name});
    } else if (kind.inactive) {
      LOG_RESOURCE(Level::Debug, kind.inactive, s, {"node_name", node.Name}, {"role", m.Role},
                   {"target_role", m.TargetRole});
    }
    ++total;

    send(f.orphaned, m.Orphaned);
    // Orphaned, blocked and failed each add one to critical as well. A resource that is failed and
    // blocked on two nodes thus adds 4 to critical, though walkMember records a single issue text
    // for it.
    if (m.Orphaned) {
      count(&ResourceCounters::orphaned);
      count(&ResourceCounters::critical);
      LOG_RESOURCE(Level::Error, kind.orphaned, s, {"node_name", node.Name});
    }
    ++total;

    send(f.blocked, m.Blocked);
    if (m.Blocked) {
      count(&ResourceCounters::blocked);
      count(&ResourceCounters::critical);
      LOG_RESOURCE(Level::Error, kind.blocked, s, {"node_name", node.Name});
    }
    ++total;

    send(f.managed, m.Managed);
    if (m.Managed) {
      count(&ResourceCounters::managed);
    } else {
      // Counted even when the kind has no text for it: only the log line depends on
      // kind.unmanaged.
      count(&ResourceCounters::unmanaged);
      if (kind.unmanaged) LOG_RESOURCE(Level::Info, kind.unmanaged, s, {"node_name", node.Name});
    }
    ++total;

    send(f.failed, m.Failed);
    if (m.Failed) {
      count(&ResourceCounters::failed);
      count(&ResourceCounters::critical);
      LOG_RESOURCE(Level::Error, kind.failed, s, {"node_name", node.Name}, {"resource_agent", m.ResourceAgent});
    }
    ++total;

    send(f.failureIgnored, m.FailureIgnored);
    // This state has no counter; apart from the gauge it shows only in this log line.
    if (m.FailureIgnored && kind.failureIgnored)
      LOG_RESOURCE(Level::Info, kind.failureIgnored, s, {"node_name", node.Name});
    ++total;
  } catch (const std::exception& e) {
    const utils::Error panic = panicValue(e);
    LOG_RESOURCE(Level::Error, kind.panic, s, {"panic", panic}, {"node_name", node.Name},
                 {"function", kind.panicFunction});
  }
}

// The start time comes from the caller, so the reported duration can include work done before the
// pass was built.
ResourcePass::ResourcePass(const ResourceKind& k, const crmMonCollector& collector, exposition::MetricSink& out,
                           std::chrono::steady_clock::time_point t)
    : kind(k), start(t), collector_(collector), out_(out) {}

// Handles one resource: tallies its agent and role once, sends its states for each named node, and
// records one issue text if it is in a critical state. A resource without nodes still enters the
// agent and role statistics and can still leave an issue text, but sends no samples.
void ResourcePass::walkMember(const ResourceSubject& s, const ResourceStruct& m, int index, bool withPromoted) {
  if (!m.ResourceAgent.empty()) {
    ++agentStats[m.ResourceAgent];
  } else {
    // A missing agent is filed under a placeholder key, so the agent counts still add up to the
    // number of members walked. It is logged as a warning but does not raise the warnings counter.
    ++agentStats["unknown"];
    LOG_RESOURCE(Level::Warn, "Resource has no resource agent defined", s);
  }
  ++roleStats[m.Role.empty() ? std::string("unknown") : m.Role];

  const int nodeCount = static_cast<int>(m.Node.size());
  for (int j = 0; j < nodeCount; ++j) {
    const ResourceNodeStruct& node = m.Node[j];
    LOG_RESOURCE(Level::Debug, kind.nodeAssignment, s, {"node_index", j}, {"node_name", node.Name});
    // Nameless nodes are skipped before nodeStats and emitStates, so they yield no samples or node
    // counts, only a counted warning.
    if (node.Name.empty()) {
      LOG_RESOURCE(Level::Warn, "Node name is empty for resource assignment", s, {"node_index", j});
      ++warnings;
      continue;
    }
    ++nodeStats[node.Name];
    emitStates(s, m, node, withPromoted);

    // The level is tested first so that the list is not built when the line would be dropped. The
    // status map below is guarded in the same way.
    if (logger::enabled(Level::Warn)) {
      const logger::List issues = statusIssues(m);
      if (!issues.empty())
        LOG_RESOURCE(Level::Warn, kind.statusIssues, s, {"node_name", node.Name}, {"issues", issues});
    }
    // Logged per node when a target role is given and differs: Started with target role Stopped is
    // reported, an empty target role is not. The bundle kind has no text here and stays silent.
    if (kind.roleTransition && m.Role != m.TargetRole && !m.TargetRole.empty())
      LOG_RESOURCE(Level::Info, kind.roleTransition, s, {"node_name", node.Name}, {"current_role", m.Role},
                   {"target_role", m.TargetRole});
  }

  if (logger::enabled(Level::Debug)) {
    const logger::Map status = resourceStatus(m);
    // Only a standalone resource logs its index here, since walkMembers has already logged it for
    // container members.
    if (s.containerId)
      LOG_RESOURCE(Level::Debug, kind.memberCompleted, s, {"node_count", nodeCount}, {"resource_status", status});
    else
      LOG_RESOURCE(Level::Debug, kind.memberCompleted, s, {"resource_index", index}, {"node_count", nodeCount},
                   {"resource_status", status});
  }

  // Outside the node loop, so a resource on three nodes leaves one text. In group g1, a failed and
  // blocked r1 reads "Group g1 Resource r1 has critical issues: failed, blocked".
  if (m.Failed || m.Blocked || m.Orphaned) {
    std::string text;
    if (kind.issuePrefix && s.containerId) text = std::string(kind.issuePrefix) + " " + *s.containerId + " ";
    text += "Resource " + m.ID + " has critical issues: " + criticalWords(m);
    issueTexts.push_back(std::move(text));
  }
}

// Decides whether a container is walked. The caller must skip its members on false; the missing ID
// is then already logged and counted as a warning. On true the container has been added to
// processed, so calling this twice for one container would raise the minimum in conclude and count
// it twice in the report.
bool ResourcePass::enterContainer(int index, const std::string& containerId, const logger::Field& detail) {
  LOG_DEBUG(kind.containerProcessing, {{kind.containerIndexKey, index}, {kind.containerKey, containerId}, detail});
  if (containerId.empty()) {
    LOG_WARN(kind.containerNoId, {{kind.containerIndexKey, index}});
    ++warnings;
    return false;
  }
  ++processed;
  return true;
}

// Walks the members of one container, or of one nested part of it when nestedId is set. The nested
// key is taken from the kind in either case, but it is the nestedId pointer alone that makes
// emitStates choose the nested gauges.
void ResourcePass::walkMembers(const std::string& containerId, const std::vector<ResourceStruct>& members,
                               bool withPromoted, const std::string* nestedId) {
  for (int k = 0; k < static_cast<int>(members.size()); ++k) {
    const ResourceStruct& m = members[k];
    LOG_DEBUG(kind.memberProcessing, {{kind.containerKey, containerId},
                                      {"resource_id", m.ID},
                                      {"resource_index", k},
                                      {"resource_agent", m.ResourceAgent},
                                      {"resource_role", m.Role}});
    // Skipped before walkMember, so a member without an ID appears in no statistic and no sample,
    // only in the warnings.
    if (m.ID.empty()) {
      LOG_WARN(kind.memberNoId, {{kind.containerKey, containerId}, {"resource_index", k}});
      ++warnings;
      continue;
    }
    // The subject points at the caller's container and nested IDs, so both strings must stay alive
    // until walkMember returns.
    const ResourceSubject subject{kind.containerKey, &containerId, m.ID, kind.nestedKey, nestedId};
    walkMember(subject, m, k, withPromoted);
  }
}

// Gives the share of active resources in percent, and 0 when there is nothing to divide by. Both
// conclude and report use it, so their figures agree as long as the counters do not change between
// them.
double ResourcePass::healthPercentage() const {
  if (kind.healthFromStates) {
    // Here the base is a sum of states, not of resources. Eight active and two failed entries give
    // 8 / 10, or 80, but one resource that is both active and failed counts on both sides and
    // gives 1 / 2, or 50. An entry that is inactive and has no critical state is left out
    // altogether.
    const int considered = counts.active + counts.failed + counts.blocked + counts.orphaned;
    return considered == 0 ? 0.0 : static_cast<double>(counts.active) / considered * 100;
  }
  // The base is the number of processed items, so inactive ones lower the result: 3 active of 4
  // processed give 75.
  return processed < 1 ? 0.0 : static_cast<double>(counts.active) / processed * 100;
}

// Meant for the normal end of a pass, after the last container, because it judges the totals of
// the whole walk.
void ResourcePass::conclude() {
  // Three processed groups at 6 samples each expect at least 18. The sum is compared, not each
  // item, so a group with many members can make up for one that sent little.
  const int expectedMin = kind.minSamplesPerItem * processed;
  if (counts.total < expectedMin)
    LOG_WARN(kind.lowerThanExpected, {{"expected_min", expectedMin}, {"actual", counts.total}, {kind.itemsKey, processed}});

  // Guarded because the summary scans all three statistics maps, which is wasted work when info
  // lines are off.
  if (logger::enabled(Level::Info)) {
    const logger::Map summary{
        {"total_processed", processed},
        {"health_percentage", healthPercentage()},
        {"critical_issues", counts.critical},
        {"most_common_type", mostCommon(agentStats)},
        {"most_common_role", mostCommon(roleStats)},
        {"busiest_node", mostCommon(nodeStats)},
    };
    LOG_INFO(kind.summary, {{"function", kind.function}, {"summary", summary}});
  }
}

// Logs the closing figures from the tallies as they stand and changes nothing, so it also works on
// a walk that was cut short. The completion line is logged even if nothing was processed.
void ResourcePass::report() const {
  const std::int64_t durationMs = elapsedMs(start);
  const logger::Map typeStats = statsMap(agentStats);
  const logger::Map roleStatsMap = statsMap(roleStats);
  const logger::Map nodeStatsMap = statsMap(nodeStats);
  const int issueCount = static_cast<int>(issueTexts.size());

// The field list is a macro so that it can be spliced into two braced lists, one of which adds the
// promoted count. It relies on the local names declared above, which have to exist wherever it is
// expanded, and it is undefined again right after.
#define CLOSING_FIELDS                                                                                          \
  {"function", kind.function}, {"duration_ms", durationMs}, {"total_metrics", counts.total},                    \
      {kind.processedKey, processed}, {"active_resources", counts.active}, {"failed_resources", counts.failed}, \
      {"blocked_resources", counts.blocked}, {"orphaned_resources", counts.orphaned},                           \
      {"managed_resources", counts.managed}, {"unmanaged_resources", counts.unmanaged},                         \
      {kind.typeStatsKey, typeStats}, {kind.roleStatsKey, roleStatsMap}, {kind.nodeStatsKey, nodeStatsMap},     \
      {kind.issuesCountKey, issueCount}, {"critical_issues_count", counts.critical},                            \
      {"warning_issues_count", warnings}
  if (kind.reportsPromoted)
    LOG_INFO(kind.completed, {CLOSING_FIELDS, {"promoted_resources", counts.promoted}});
  else
    LOG_INFO(kind.completed, {CLOSING_FIELDS});
#undef CLOSING_FIELDS

  // The count here is resources with at least one critical state, which can be lower than
  // critical_issues_count, a tally per node and state.
  if (issueCount > 0) LOG_WARN(kind.foundIssues, {{"issues", issueTexts}, {"count", issueCount}});

  // With nothing processed the health would be 0 and would set off the warning below, so the whole
  // block is skipped.
  if (processed > 0) {
    const double health = healthPercentage();
    // Must stay the same base as in healthPercentage, or the logged total would not fit the logged
    // percentage.
    const int considered = kind.healthFromStates
                               ? counts.active + counts.failed + counts.blocked + counts.orphaned
                               : processed;
    LOG_INFO(kind.healthStatistics,
             {{"health_percentage", health}, {"active_resources", counts.active}, {"total_resources", considered}});
    // A strict comparison: 80 is warned about, exactly 85 is not. If something was processed but
    // no state was counted, health is 0 and the warning appears.
    if (health < kHealthThreshold)
      LOG_WARN(kind.healthBelow, {{"health_percentage", health}, {"threshold", kHealthThreshold}});
  }

  // Only the standalone kind sets this text, so the other kinds never log this line, however many
  // critical states they counted.
  if (kind.criticalDetected && counts.critical > 0)
    LOG_ERROR(kind.criticalDetected, {{"critical_issues", counts.critical},
                                      {"failed_resources", counts.failed},
                                      {"orphaned_resources", counts.orphaned}});
}

}  // namespace corvane::metrics
