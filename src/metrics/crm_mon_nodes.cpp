// Placeholder until the node step lands.
#include "metrics/crm_mon.h"

namespace corvane::metrics {
// None of the node steps here read their arguments or send a sample, and the counters passed by
// reference come back as they were.
void crmMonCollector::exposeNodes(exposition::MetricSink*, const std::vector<NodeStruct>&) {}
// Gives the flag as true with an empty list.
std::pair<bool, std::vector<std::string>> crmMonCollector::validateNodeData(const NodeStruct&, int) { return {true, {}}; }
void crmMonCollector::emitNodeMetrics(exposition::MetricSink&, const NodeStruct&, int&) {}
int crmMonCollector::emitNodeAggregateMetrics(const std::map<std::string, int>&, const std::map<std::string, int>&, int) { return 0; }
void crmMonCollector::exposeNodeAttributes(exposition::MetricSink*, const std::vector<NodeAttrNodeStruct>&) {}
}  // namespace corvane::metrics
