// Placeholder until the failure and ban steps land.
#include "metrics/crm_mon.h"

namespace corvane::metrics {
void crmMonCollector::exposeFailures(exposition::MetricSink*, const CrmMonStruct&) {}
void crmMonCollector::exposeBans(exposition::MetricSink*, const CrmMonStruct&) {}
}  // namespace corvane::metrics
