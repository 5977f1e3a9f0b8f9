/*
 * Sends two gauges without labels: whether the status was reused, and its age in seconds.
 */
#include <algorithm>
#include <chrono>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_support.h"

namespace corvane::collectors::crm_mon {

void crmMonCollector::exposeReuse(exposition::MetricSink& out, bool reused,
                                  StatusReuse::Clock::time_point readAt) const {
  const std::chrono::duration<double> age = StatusReuse::Clock::now() - readAt;
  sendGauge(out, crmMonStatusReused, gaugeValue(reused), {});
  // A read time later than now gives a negative age, sent as 0.
  sendGauge(out, crmMonStatusAge, std::max(0.0, age.count()), {});
}

}  // namespace corvane::collectors::crm_mon
