#include <algorithm>
#include <array>
#include <vector>
#include <string_view>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_support.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

namespace {

// id, parent, resource_agent, role, target_role
using InstanceKey = std::array<std::string_view, 5>;

// Collects the primitives of the resources section at every depth under
// their label values; counting equal keys is what keeps anonymous clone
// instances, which share all five, from becoming duplicate samples.
class InstanceCounter {
 public:
  void add(const std::vector<ResourceStruct>& resources, const std::string& parent) {
    for (const ResourceStruct& r : resources) {
      ++entries_;
      if (r.ID.empty()) {
        ++skipped_;
        continue;
      }
      keys_.push_back({r.ID, parent, r.ResourceAgent, r.Role, r.TargetRole});
    }
  }

  // Calls send(key, count) for each distinct key, in label order.
  template <typename Send>
  void forEach(Send&& send) {
    std::sort(keys_.begin(), keys_.end());
    for (std::size_t i = 0; i < keys_.size();) {
      std::size_t j = i + 1;
      while (j < keys_.size() && keys_[j] == keys_[i]) ++j;
      send(keys_[i], static_cast<int>(j - i));
      i = j;
    }
  }

  int entries() const { return entries_; }
  int skipped() const { return skipped_; }

 private:
  std::vector<InstanceKey> keys_;
  int entries_ = 0;
  int skipped_ = 0;
};

}  // namespace

void crmMonCollector::exposeResourceInstances(exposition::MetricSink& ch, const ResourcesStruct& resources) const {
  static const std::string kTopLevel;
  InstanceCounter counter;
  counter.add(resources.Resource, kTopLevel);
  for (const GroupStruct& g : resources.Group) counter.add(g.Resource, g.ID);
  for (const CloneStruct& c : resources.Clone) {
    counter.add(c.Resource, c.ID);
    for (const ClonedGroupStruct& g : c.Group) counter.add(g.Resource, c.ID);
  }
  for (const BundleStruct& b : resources.Bundle)
    for (const ReplicaStruct& r : b.Replica) counter.add(r.Resource, b.ID);

  int sent = 0;
  counter.forEach([&](const InstanceKey& key, int count) {
    sent += sendGuarded(ch, crmMonResourceInstances, count, {key[0], key[1], key[2], key[3], key[4]},
                        "Panic occurred while emitting resource instance metric");
  });
  LOG_DEBUG("Resource instance metrics exposed", {{"function", "exposeResourceInstances"},
                                                  {"resource_entries", counter.entries()},
                                                  {"skipped_without_id", counter.skipped()},
                                                  {"metrics_emitted", sent}});
}

}  // namespace corvane::collectors::crm_mon
