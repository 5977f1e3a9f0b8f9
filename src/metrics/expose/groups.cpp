/*
 * Sends one gauge per resource group with its resource count, then state gauges for each member on
 * each node it is assigned to. ResourcePass walks the members and calls back into
 * emitGroupResourceMetrics, while its counters gather what was sent. After the loop conclude runs,
 * and the closing report follows on scope exit.
 */
#include <chrono>

#include "metrics/crm_mon_collector.h"
#include "metrics/expose/resource_pass.h"

namespace corvane::metrics {

// Only the groups are read; the standalone resources and clones are ignored. The start time is
// taken first so that the reported duration covers the whole call.
void crmMonCollector::exposeResourcesGroup(exposition::MetricSink* ch, const std::vector<ResourceStruct>&,
                                           const std::vector<GroupStruct>& groups, const std::vector<CloneStruct>&) {
  const auto start = std::chrono::steady_clock::now();
  LOG_DEBUG("Starting to expose resource group metrics",
            {{"function", "exposeResourcesGroup"}, {"groups_count", static_cast<int>(groups.size())}});
  // This check must precede the first use of *ch. Both early returns happen before the pass
  // exists, so neither logs a closing report.
  if (ch == nullptr) {
    LOG_ERROR("Metrics channel cannot be nil", {{"function", "exposeResourcesGroup"}});
    return;
  }
  if (groups.empty()) {
    LOG_INFO("No resource groups found in the cluster", {{"function", "exposeResourcesGroup"}});
    return;
  }

  ResourcePass pass(kGroupKind, start);
  // Declared after pass, so it is destroyed first and report still sees a live object. It also
  // runs when an exception unwinds the loop, in which case conclude is skipped.
  ScopeExit closing([&pass] { pass.report(); });

  for (int j = 0; j < static_cast<int>(groups.size()); ++j) {
    const GroupStruct& group = groups[j];
    LOG_DEBUG("Processing resource group",
              {{"group_index", j}, {"group_id", group.ID}, {"resources", group.NumberResources}});
    // A group without an ID counts as a warning but not as processed, so it does not raise the
    // sample minimum that conclude derives from processed.
    if (group.ID.empty()) {
      LOG_WARN("Resource group has no ID", {{"group_index", j}});
      ++pass.warnings;
      continue;
    }
    ++pass.processed;
    sendGauge(*ch, crmMonResourcesGroup, group.NumberResources, {group.ID});
    ++pass.counts.total;

    pass.walkMembers(group.ID, group.Resource, [&](const ResourceStruct& member, const ResourceNodeStruct& node) {
      emitGroupResourceMetrics(group, member, node, *ch, pass.counts);
    });

    LOG_DEBUG("Resource group processing completed", {{"group_id", group.ID},
                                                      {"resources_count", group.NumberResources},
                                                      {"metrics_emitted", pass.counts.total},
                                                      {"critical_issues", pass.counts.critical},
                                                      {"warning_issues", pass.warnings}});
  }
  pass.conclude();
}

void crmMonCollector::emitGroupResourceMetrics(const GroupStruct& group, const ResourceStruct& member,
                                               const ResourceNodeStruct& node, exposition::MetricSink& ch,
                                               ResourceCounters& counters) {
  // The order matches kGroupKind.states: the first slot, for promoted, is null because groups have
  // no such gauge.
  const StateDescs descs{nullptr,
                         crmMonResourceGroupActive,
                         crmMonResourceGroupOrphaned,
                         crmMonResourceGroupBlocked,
                         crmMonResourceGroupManaged,
                         crmMonResourceGroupFailed,
                         crmMonResourceGroupFailureIgnored};
  const ResourceSubject subject{kGroupKind.containerKey, &group.ID, member.ID};
  emitStateSamples(kGroupKind, subject, member, node, ch, descs, counters.total, &counters);
}

}  // namespace corvane::metrics
