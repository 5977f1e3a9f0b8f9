/*
 * Turns each clone into a multistate flag, the samples of its members, and counts of active and
 * promoted instances. A clone holds its instances as plain resources, as groups, or both, and the
 * two are counted differently: plain ones by how far they move the pass's counters, groups by one
 * test per group. The counters in the pass must therefore be read before and after the plain walk,
 * and before any group is walked.
 */
#include <algorithm>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_resource_pass.h"

namespace corvane::collectors::crm_mon {

namespace {

// A cloned group's instance runs when every member does, and is promoted
// when any member is.
bool instanceActive(const ClonedGroupStruct& g) {
  // An empty group would pass std::all_of, hence the separate test; instancePromoted needs none,
  // because std::any_of is false for an empty range.
  return !g.Resource.empty() &&
         std::all_of(g.Resource.begin(), g.Resource.end(), [](const ResourceStruct& m) { return m.Active; });
}

bool instancePromoted(const ClonedGroupStruct& g) {
  return std::any_of(g.Resource.begin(), g.Resource.end(),
                     [](const ResourceStruct& m) { return isPromotedRole(m.Role); });
}

}  // namespace

void crmMonCollector::exposeResourcesClone(exposition::MetricSink& ch, const std::vector<CloneStruct>& clones) const {
  runResourcePass(kCloneKind, *this, ch, clones, [&](ResourcePass& pass, const CloneStruct& clone, int j) {
    if (!pass.enterContainer(j, clone.ID, {"multistate", clone.MultiState})) return;
    ResourceCounters& c = pass.counts;
    pass.send(crmMonResourceCloneMultistate, gaugeValue(clone.MultiState), {clone.ID});
    if (clone.MultiState) LOG_DEBUG("Clone resource is in multistate mode", {{"clone_id", clone.ID}});

    // The count samples carry this clone's own instances; the log lines keep
    // the totals of the pass, which count members on nodes.
    const int activeBefore = c.active;
    const int promotedBefore = c.promoted;
    pass.walkMembers(clone.ID, clone.Resource, clone.MultiState);
    // Must be taken before the group loop, whose walks raise the same counters once per member. If
    // the pass stood at 5 active and the walk brings it to 7, this clone starts with 2.
    int active = c.active - activeBefore;
    int promoted = c.promoted - promotedBefore;

    for (int k = 0; k < static_cast<int>(clone.Group.size()); ++k) {
      const ClonedGroupStruct& g = clone.Group[k];
      LOG_DEBUG("Processing group in clone", {{"clone_id", clone.ID},
                                              {"group", g.ID},
                                              {"group_index", k},
                                              {"resources_count", static_cast<int>(g.Resource.size())}});
      // A group skipped here adds nothing to the clone's active or promoted count.
      if (g.ID.empty()) {
        LOG_WARN("Group in clone has no ID", {{"clone_id", clone.ID}, {"group_index", k}});
        ++pass.warnings;
        continue;
      }
      pass.walkMembers(clone.ID, g.Resource, clone.MultiState, &g.ID);
      // A bool adds 0 or 1, so a group with three active members counts as one active instance,
      // and one with two of three active counts as none. It counts as one promoted instance even
      // if several members are promoted.
      active += instanceActive(g);
      promoted += instancePromoted(g);
    }

    pass.send(crmMonResourceCloneNumActive, active, {clone.ID});
    if (clone.MultiState) pass.send(crmMonResourceCloneNumPromoted, promoted, {clone.ID});

    LOG_DEBUG("Clone resource processing completed", {{"clone_id", clone.ID},
                                                      {"resources_count", static_cast<int>(clone.Resource.size())},
                                                      {"metrics_emitted", c.total},
                                                      {"critical_issues", c.critical()},
                                                      {"warning_issues", pass.warnings},
                                                      {"active_resources", c.active},
                                                      {"promoted_resources", c.promoted}});
  });
}

}  // namespace corvane::collectors::crm_mon
