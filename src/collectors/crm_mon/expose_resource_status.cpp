#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_support.h"

namespace corvane::collectors::crm_mon {

namespace {

// The roles the tool prints in place of the role while that action runs,
// and the action's name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPendingRoles{{
    {"Starting", "start"},
    {"Stopping", "stop"},
    {"Migrating", "migrate"},
    {"Promoting", "promote"},
    {"Demoting", "demote"},
}};

constexpr const char* kPanicLine = "Panic occurred while emitting resource status metric";

// The action pending on a resource, or empty. A word of the pending
// attribute other than the monitor's is passed on as printed.
std::string pendingAction(const ResourceStruct& r) {
  for (const auto& [role, action] : kPendingRoles)
    if (r.Role == role) return std::string(action);
  if (r.Pending.empty()) return {};
  if (r.Pending == "Monitoring") return "monitor";
  return r.Pending;
}

// What the primitives at every depth say, keyed by their label values, so
// that anonymous clone instances (one ID, several entries) send one sample.
struct Status {
  std::set<std::array<std::string, 3>> pending;  // id, node, action
  std::set<std::array<std::string, 2>> locked;   // id, node
  std::map<std::string, bool> maintenance;       // any instance in maintenance

  void add(const std::vector<ResourceStruct>& resources) {
    for (const ResourceStruct& r : resources) {
      if (r.ID.empty()) continue;
      if (std::string action = pendingAction(r); !action.empty()) {
        if (r.Node.empty()) pending.insert({r.ID, "", action});
        for (const ResourceNodeStruct& n : r.Node) pending.insert({r.ID, n.Name, action});
      }
      if (!r.LockedTo.empty()) locked.insert({r.ID, r.LockedTo});
      if (r.Maintenance) maintenance[r.ID] = maintenance[r.ID] || *r.Maintenance;
    }
  }
};

}  // namespace

void crmMonCollector::exposeResourceStatus(exposition::MetricSink& ch, const ResourcesStruct& resources) const {
  Status status;
  status.add(resources.Resource);
  for (const GroupStruct& g : resources.Group) status.add(g.Resource);
  for (const CloneStruct& c : resources.Clone) {
    status.add(c.Resource);
    for (const ClonedGroupStruct& g : c.Group) status.add(g.Resource);
  }
  for (const BundleStruct& b : resources.Bundle)
    for (const ReplicaStruct& r : b.Replica) status.add(r.Resource);

  for (const auto& [id, node, action] : status.pending)
    sendGuarded(ch, crmMonResourcePendingAction, 1, {id, node, action}, kPanicLine);
  for (const auto& [id, node] : status.locked) sendGuarded(ch, crmMonResourceLocked, 1, {id, node}, kPanicLine);
  for (const auto& [id, on] : status.maintenance) sendGuarded(ch, crmMonResourceMaintenance, gaugeValue(on), {id}, kPanicLine);
}

}  // namespace corvane::collectors::crm_mon
