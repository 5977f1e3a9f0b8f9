#include <chrono>

#include "metrics/crm_mon_collector.h"
#include "metrics/expose/resource_pass.h"

namespace corvane::metrics {

void crmMonCollector::exposeResourcesClone(exposition::MetricSink* ch, const std::vector<ResourceStruct>&,
                                           const std::vector<GroupStruct>&, const std::vector<CloneStruct>& clones) {
  const auto start = std::chrono::steady_clock::now();
  LOG_DEBUG("Starting to expose resource clone metrics",
            {{"function", "exposeResourcesClone"}, {"clones_count", static_cast<int>(clones.size())}});
  if (ch == nullptr) {
    LOG_ERROR("Metrics channel cannot be nil", {{"function", "exposeResourcesClone"}});
    return;
  }
  if (clones.empty()) {
    LOG_INFO("No clone resources found in the cluster", {{"function", "exposeResourcesClone"}});
    return;
  }

  ResourcePass pass(kCloneKind, start);
  ScopeExit closing([&pass] { pass.report(); });
  ResourceCounters& c = pass.counts;

  for (int j = 0; j < static_cast<int>(clones.size()); ++j) {
    const CloneStruct& clone = clones[j];
    LOG_DEBUG("Processing clone resource",
              {{"clone_index", j}, {"clone_id", clone.ID}, {"multistate", clone.MultiState}});
    if (clone.ID.empty()) {
      LOG_WARN("Clone resource has no ID", {{"clone_index", j}});
      ++pass.warnings;
      continue;
    }
    ++pass.processed;
    sendGauge(*ch, crmMonResourceCloneMultistate, gaugeValue(clone.MultiState), {clone.ID});
    if (clone.MultiState) LOG_DEBUG("Clone resource is in multistate mode", {{"clone_id", clone.ID}});
    ++c.total;

    // The count samples carry this clone's own instances; the log lines keep
    // the totals of the pass.
    const int activeBefore = c.active;
    const int promotedBefore = c.promoted;
    pass.walkMembers(clone.ID, clone.Resource, [&](const ResourceStruct& member, const ResourceNodeStruct& node) {
      emitCloneResourceMetrics(clone, member, node, *ch, c);
    });

    sendGauge(*ch, crmMonResourceCloneNumActive, c.active - activeBefore, {clone.ID});
    ++c.total;
    if (clone.MultiState) {
      sendGauge(*ch, crmMonResourceCloneNumPromoted, c.promoted - promotedBefore, {clone.ID});
      ++c.total;
    }

    LOG_DEBUG("Clone resource processing completed", {{"clone_id", clone.ID},
                                                      {"resources_count", static_cast<int>(clone.Resource.size())},
                                                      {"metrics_emitted", c.total},
                                                      {"critical_issues", c.critical},
                                                      {"warning_issues", pass.warnings},
                                                      {"active_resources", c.active},
                                                      {"promoted_resources", c.promoted}});
  }
  pass.conclude();
}

void crmMonCollector::emitCloneResourceMetrics(const CloneStruct& clone, const ResourceStruct& member,
                                               const ResourceNodeStruct& node, exposition::MetricSink& ch,
                                               ResourceCounters& counters) {
  const StateDescs descs{clone.MultiState ? crmMonResourceClonePromoted : nullptr,
                         crmMonResourceCloneActive,
                         crmMonResourceCloneOrphaned,
                         crmMonResourceCloneBlocked,
                         crmMonResourceCloneManaged,
                         crmMonResourceCloneFailed,
                         crmMonResourceCloneFailureIgnored};
  const ResourceSubject subject{kCloneKind.containerKey, &clone.ID, member.ID};
  emitStateSamples(kCloneKind, subject, member, node, ch, descs, counters.total, &counters);
}

}  // namespace corvane::metrics
