/*
 * Turns each bundle into an info sample, replica counts, managed and failed flags, and the samples
 * of the resources inside its replicas. exposeBundles hands runResourcePass a lambda that handles
 * one bundle; the lambda opens the bundle, sends through the pass, then walks replica by replica.
 * Counts and warnings live in the pass object, and the closing debug line reads them from there.
 */
#include <algorithm>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_resource_pass.h"

namespace corvane::collectors::crm_mon {

namespace {

// A replica counts as active when every resource in it is; an empty one
// runs nothing.
bool replicaActive(const ReplicaStruct& r) {
  // std::all_of is true for an empty range, so without the first test a replica with no resources
  // would count as active.
  return !r.Resource.empty() &&
         std::all_of(r.Resource.begin(), r.Resource.end(), [](const ResourceStruct& m) { return m.Active; });
}

}  // namespace

void crmMonCollector::exposeBundles(exposition::MetricSink& ch, const std::vector<BundleStruct>& bundles) const {
  runResourcePass(kBundleKind, *this, ch, bundles, [&](ResourcePass& pass, const BundleStruct& bundle, int j) {
    const int replicas = static_cast<int>(bundle.Replica.size());
    if (!pass.enterContainer(j, bundle.ID, {"replicas", replicas})) return;
    // Counts over the whole list, before the loop below drops replicas without an ID, so such a
    // replica still shows in both figures. Three replicas, one of them with an inactive member,
    // give 3 and 2.
    const int active =
        static_cast<int>(std::count_if(bundle.Replica.begin(), bundle.Replica.end(), replicaActive));

    ResourceCounters& c = pass.counts;
    pass.send(crmMonBundleInfo, 1, {bundle.ID, bundle.Type, bundle.Image, bundle.Unique ? "true" : "false"});
    pass.send(crmMonBundleReplicas, replicas, {bundle.ID});
    pass.send(crmMonBundleReplicasActive, active, {bundle.ID});
    pass.send(crmMonBundleManaged, gaugeValue(bundle.Managed), {bundle.ID});
    pass.send(crmMonBundleFailed, gaugeValue(bundle.Failed), {bundle.ID});

    for (int k = 0; k < replicas; ++k) {
      const ReplicaStruct& replica = bundle.Replica[k];
      // Two replicas without an ID would give the same label values.
      if (replica.ID.empty()) {
        LOG_WARN("Bundle replica has no ID", {{"bundle_id", bundle.ID}, {"replica_index", k}});
        ++pass.warnings;
        continue;
      }
      // The replica's ID goes along to tell apart members that recur in several replicas of one
      // bundle.
      pass.walkMembers(bundle.ID, replica.Resource, false, &replica.ID);
    }

    LOG_DEBUG("Bundle processing completed", {{"bundle_id", bundle.ID},
                                              {"replicas", replicas},
                                              {"replicas_active", active},
                                              {"metrics_emitted", c.total},
                                              {"critical_issues", c.critical()},
                                              {"warning_issues", pass.warnings}});
  });
}

}  // namespace corvane::collectors::crm_mon
