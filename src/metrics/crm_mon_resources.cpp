// Placeholder until the resource steps land.
#include "metrics/crm_mon.h"

namespace corvane::metrics {
// The clone, standalone and group steps take the same three lists and send nothing. The emit
// functions leave the counters they get by reference unchanged, so a caller's totals stay as they
// were.
void crmMonCollector::exposeResourcesClone(exposition::MetricSink*, const std::vector<ResourceStruct>&, const std::vector<GroupStruct>&, const std::vector<CloneStruct>&) {}
void crmMonCollector::emitCloneResourceMetrics(const CloneStruct&, const ResourceStruct&, const ResourceNodeStruct&, exposition::MetricSink&, ResourceCounters&) {}
void crmMonCollector::exposeResources(exposition::MetricSink*, const std::vector<ResourceStruct>&, const std::vector<GroupStruct>&, const std::vector<CloneStruct>&) {}
// Gives true and an empty list whatever the record or number, so a caller that tests the flag goes
// on with the resource.
std::pair<bool, std::vector<std::string>> crmMonCollector::validateStandaloneResourceData(const ResourceStruct&, int) { return {true, {}}; }
void crmMonCollector::emitResourceMetrics(const ResourceStruct&, const ResourceNodeStruct&, exposition::MetricSink&, int&) {}
void crmMonCollector::exposeResourcesGroup(exposition::MetricSink*, const std::vector<ResourceStruct>&, const std::vector<GroupStruct>&, const std::vector<CloneStruct>&) {}
void crmMonCollector::emitGroupResourceMetrics(const GroupStruct&, const ResourceStruct&, const ResourceNodeStruct&, exposition::MetricSink&, ResourceCounters&) {}
}  // namespace corvane::metrics
