/*
 * Exposes how many primitives share the same ID, parent, agent, role and target role.
 * InstanceCounter gathers them from the top level, groups, clones, groups inside clones and bundle
 * replicas, and one sample per distinct key is sent afterwards. The keys are views into the
 * resources and parent strings, so those must outlive the counter.
 */
#include <array>
#include <map>
#include <string_view>

#include "logger/logger.h"
#include "metrics/crm_mon_collector.h"
#include "metrics/expose/expose_support.h"

namespace corvane::metrics {

namespace {

// id, parent, resource_agent, role, target_role
using InstanceKey = std::array<std::string_view, 5>;

// Counts the primitives of the resources section at every depth under their
// label values; the counting is what keeps anonymous clone instances, which
// share all five, from becoming duplicate samples.
class InstanceCounter {
 public:
  void add(const std::vector<ResourceStruct>& resources, const std::string& parent) {
    for (const ResourceStruct& r : resources) {
      // Counted before the ID check, so entries_ includes the skipped ones.
      ++entries_;
      if (r.ID.empty()) {
        ++skipped_;
        continue;
      }
      // A new key starts at zero. Three instances of one clone, two of them with role Started and
      // one Stopped, give two keys with counts 2 and 1.
      ++counts_[{r.ID, parent, r.ResourceAgent, r.Role, r.TargetRole}];
    }
  }

  const std::map<InstanceKey, int>& counts() const { return counts_; }
  int entries() const { return entries_; }
  int skipped() const { return skipped_; }

 private:
  std::map<InstanceKey, int> counts_;
  int entries_ = 0;
  int skipped_ = 0;
};

}  // namespace

void crmMonCollector::exposeResourceInstances(exposition::MetricSink& ch, const ResourcesStruct& resources) const {
  // The parent has to be a string that outlives the counter's views, hence a named static and not
  // a temporary.
  static const std::string kTopLevel;
  InstanceCounter counter;
  counter.add(resources.Resource, kTopLevel);
  for (const GroupStruct& g : resources.Group) counter.add(g.Resource, g.ID);
  for (const CloneStruct& c : resources.Clone) {
    counter.add(c.Resource, c.ID);
    // Members of a cloned group are filed under the clone's ID, not the group's.
    for (const ClonedGroupStruct& g : c.Group) counter.add(g.Resource, c.ID);
  }
  for (const BundleStruct& b : resources.Bundle)
    for (const ReplicaStruct& r : b.Replica) counter.add(r.Resource, b.ID);

  int sent = 0;
  for (const auto& [key, count] : counter.counts()) {
    sent += sendGuarded(ch, crmMonResourceInstances, count,
                        {key[0], key[1], key[2], key[3], key[4]},
                        "Panic occurred while emitting resource instance metric");
  }
  LOG_DEBUG("Resource instance metrics exposed", {{"function", "exposeResourceInstances"},
                                                  {"resource_entries", counter.entries()},
                                                  {"skipped_without_id", counter.skipped()},
                                                  {"metrics_emitted", sent}});
}

}  // namespace corvane::metrics
