/*
 * Exposes failed actions and location bans from one parsed document. Both methods send a count
 * labelled with the current DC's name, even when the list is empty, then one sample of value 1 per
 * entry whose labels carry the details.
 */
#include <utility>

#include "logger/logger.h"
#include "metrics/crm_mon_collector.h"
#include "metrics/expose/expose_support.h"

namespace corvane::metrics {

namespace {

// Binds the shared message. The qualified call is needed because this overload hides the
// five-argument one here.
void sendGuarded(exposition::MetricSink& ch, const exposition::DescPtr& desc, double value,
                 exposition::LabelValues labelValues) {
  metrics::sendGuarded(ch, desc, value, std::move(labelValues), "Panic occurred while emitting failure or ban metric");
}

}  // namespace

void crmMonCollector::exposeFailures(exposition::MetricSink& ch, const CrmMonStruct& doc) const {
  const auto& failures = doc.Failures.Failure;
  sendGuarded(ch, crmMonFailuresCount, static_cast<double>(failures.size()), {doc.Summary.CurrentDC.Name});
  for (const auto& f : failures) {
    sendGuarded(ch, crmMonFailureDescription, 1, {f.Node, f.OpKey, f.Status, f.Task});
  }
}

void crmMonCollector::exposeBans(exposition::MetricSink& ch, const CrmMonStruct& doc) const {
  const auto& bans = doc.Bans.Ban;
  sendGuarded(ch, crmMonBansCount, static_cast<double>(bans.size()), {doc.Summary.CurrentDC.Name});
  for (const auto& b : bans) {
    sendGuarded(ch, crmMonBanDescription, 1, {b.ID, b.Resource, b.Node, b.Weight, b.MasterOnly});
  }
}

}  // namespace corvane::metrics
