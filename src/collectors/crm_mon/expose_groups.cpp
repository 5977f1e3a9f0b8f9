/*
 * Sends each group's resource count and then the samples of its members, using the pass that
 * runResourcePass supplies for counters and warnings.
 */
#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_resource_pass.h"

namespace corvane::collectors::crm_mon {

void crmMonCollector::exposeResourcesGroup(exposition::MetricSink& ch, const std::vector<GroupStruct>& groups) const {
  runResourcePass(kGroupKind, *this, ch, groups, [&](ResourcePass& pass, const GroupStruct& group, int j) {
    if (!pass.enterContainer(j, group.ID, {"resources", group.NumberResources})) return;
    // The value is the group's own NumberResources field, not the length of group.Resource, which
    // is what walkMembers goes through; the debug line below reports the same field.
    pass.send(crmMonResourcesGroup, group.NumberResources, {group.ID});

    pass.walkMembers(group.ID, group.Resource);

    LOG_DEBUG("Resource group processing completed", {{"group_id", group.ID},
                                                      {"resources_count", group.NumberResources},
                                                      {"metrics_emitted", pass.counts.total},
                                                      {"critical_issues", pass.counts.critical()},
                                                      {"warning_issues", pass.warnings}});
  });
}

}  // namespace corvane::collectors::crm_mon
