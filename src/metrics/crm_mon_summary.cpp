// Placeholder until the summary step lands.
#include "metrics/crm_mon.h"

namespace corvane::metrics {
// An empty Error tests as false, so a caller reads this as success. The summary is taken by value,
// which keeps the caller's record out of reach.
utils::Error crmMonCollector::exposeSummary(exposition::MetricSink*, SummaryStruct) { return {}; }
void crmMonCollector::emitBasicInfoMetric(exposition::MetricSink&, const std::string&) {}
// Returns 0, as the other int functions here do, so adding the result to a total leaves it
// unchanged.
int crmMonCollector::emitTimeMetrics(exposition::MetricSink&, const SummaryStruct&) { return 0; }
int crmMonCollector::emitDCStatusMetrics(exposition::MetricSink&, bool, bool, const std::string&) { return 0; }
int crmMonCollector::emitNodeConfigMetrics(exposition::MetricSink&, const SummaryStruct&) { return 0; }
int crmMonCollector::emitResourceConfigMetrics(exposition::MetricSink&, const SummaryStruct&) { return 0; }
int crmMonCollector::emitClusterOptionsMetrics(exposition::MetricSink&, const SummaryStruct&) { return 0; }
}  // namespace corvane::metrics
