/*
 * Walks the standalone resources of one cluster status and sends their state samples. A null sink
 * or an empty list ends the step early. Otherwise a ResourcePass gathers the counts, and its
 * walkMember gets a callback that sends the samples of one resource on one node. conclude()
 * follows the loop, and the closing report runs as the function is left.
 */
#include <chrono>

#include "metrics/crm_mon_collector.h"
#include "metrics/expose/resource_pass.h"

namespace corvane::metrics {

void crmMonCollector::exposeResources(exposition::MetricSink* ch, const std::vector<ResourceStruct>& resources,
                                      const std::vector<GroupStruct>&, const std::vector<CloneStruct>&) {
  const auto start = std::chrono::steady_clock::now();
  LOG_DEBUG("Starting to expose standalone resource metrics",
            {{"function", "exposeResources"}, {"resources_count", static_cast<int>(resources.size())}});
  // Both early returns come before the pass exists, so neither leads to a summary or a closing
  // report.
  if (ch == nullptr) {
    LOG_ERROR("Metrics channel cannot be nil", {{"function", "exposeResources"}});
    return;
  }
  if (resources.empty()) {
    LOG_INFO("No standalone resources found in the cluster", {{"function", "exposeResources"}});
    return;
  }

  ResourcePass pass(kStandaloneKind, start);
  // Declared after `pass`, so it is destroyed first and the report still reads a live object.
  ScopeExit closing([&pass] { pass.report(); });
  const ResourcePass::Emit emit = [&](const ResourceStruct& r, const ResourceNodeStruct& node) {
    emitResourceMetrics(r, node, *ch, pass.counts.total);
  };

  for (int i = 0; i < static_cast<int>(resources.size()); ++i) {
    const ResourceStruct& r = resources[i];
    LOG_DEBUG("Processing standalone resource", {{"resource_index", i},
                                                 {"resource_id", r.ID},
                                                 {"resource_agent", r.ResourceAgent},
                                                 {"resource_role", r.Role},
                                                 {"target_role", r.TargetRole},
                                                 {"node_count", static_cast<int>(r.Node.size())}});
    validateStandaloneResourceData(r, i);
    ++pass.processed;

    ResourceCounters& c = pass.counts;
    // State is counted once per resource, not per node: an active resource with three nodes adds 1
    // here.
    if (r.Active) ++c.active;
    c.failed += r.Failed;
    c.blocked += r.Blocked;
    c.orphaned += r.Orphaned;
    // The conditions add up: a resource both failed and blocked raises critical by 2, but failed
    // and blocked by 1 each.
    c.critical += r.Failed + r.Blocked + r.Orphaned;
    if (r.Managed)
      ++c.managed;
    else
      ++c.unmanaged;

    const ResourceSubject subject{nullptr, nullptr, r.ID};
    pass.walkMember(subject, r, i, emit);
  }
  pass.conclude();
}

std::pair<bool, std::vector<std::string>> crmMonCollector::validateStandaloneResourceData(const ResourceStruct&,
                                                                                          int index) {
  LOG_DEBUG("Starting standalone resource data validation", {{"resource_index", index}});
  const logger::List issues;
  LOG_DEBUG("Standalone resource validation completed",
            {{"resource_index", index}, {"is_valid", true}, {"issues", issues}});
  return {true, {}};
}

void crmMonCollector::emitResourceMetrics(const ResourceStruct& resource, const ResourceNodeStruct& node,
                                          exposition::MetricSink& ch, int& totalMetrics) {
  // The list is positional, so its order matters. The first slot, for the promoted sample, stays
  // null because only clone members have one.
  const StateDescs descs{nullptr,
                         crmMonResourceActive,
                         crmMonResourceOrphaned,
                         crmMonResourceBlocked,
                         crmMonResourceManaged,
                         crmMonResourceFailed,
                         crmMonResourceFailureIgnored};
  const ResourceSubject subject{nullptr, nullptr, resource.ID};
  emitStateSamples(kStandaloneKind, subject, resource, node, ch, descs, totalMetrics, nullptr);
}

}  // namespace corvane::metrics
