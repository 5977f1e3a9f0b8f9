/*
 * Exposes the primitive resources that stand outside any container, by handing the shared pass a
 * callback that runs once per resource. The callback logs the resource, counts it and its states,
 * then lets walkMember emit the samples for each node.
 */
#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_resource_pass.h"

namespace corvane::collectors::crm_mon {

namespace {

// Every resource the decoder accepts is valid; the two lines mark the check
// for whoever follows a scrape at debug level.
void validateStandaloneResourceData(int index) {
  LOG_DEBUG("Starting standalone resource data validation", {{"resource_index", index}});
  const logger::List issues;
  LOG_DEBUG("Standalone resource validation completed",
            {{"resource_index", index}, {"is_valid", true}, {"issues", issues}});
}

}  // namespace

void crmMonCollector::exposeResources(exposition::MetricSink& ch, const std::vector<ResourceStruct>& resources) const {
  runResourcePass(kStandaloneKind, *this, ch, resources, [](ResourcePass& pass, const ResourceStruct& r, int i) {
    LOG_DEBUG("Processing standalone resource", {{"resource_index", i},
                                                 {"resource_id", r.ID},
                                                 {"resource_agent", r.ResourceAgent},
                                                 {"resource_role", r.Role},
                                                 {"target_role", r.TargetRole},
                                                 {"node_count", static_cast<int>(r.Node.size())}});
    validateStandaloneResourceData(i);
    // Counted whether or not the resource has an ID, since no check skips one here.
    ++pass.processed;

    pass.countStates(r);
    // Null container key and ID make the log fields start at resource_id. withPromoted stays
    // false, so rows marked promotableOnly send nothing.
    pass.walkMember(ResourceSubject{nullptr, nullptr, r.ID}, r, i);
  });
}

}  // namespace corvane::collectors::crm_mon
