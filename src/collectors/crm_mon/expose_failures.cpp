#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_support.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

namespace {

void sendGuarded(exposition::MetricSink& ch, const exposition::DescPtr& desc, double value,
                 exposition::LabelValues labelValues) {
  crm_mon::sendGuarded(ch, desc, value, std::move(labelValues), "Panic occurred while emitting failure or ban metric");
}

// The op_key label: the tool prints an operation's history key as op_key, or
// as id when the operation has no key of its own. Those entries often lack
// task as well; with an empty op_key several of them on one node would make
// one label set, and the repeat would fail the whole scrape.
const std::string& historyKey(const FailureStruct& f) { return f.OpKey.empty() ? f.ID : f.OpKey; }

}  // namespace

void crmMonCollector::exposeFailures(exposition::MetricSink& ch, const CrmMonStruct& doc) const {
  const auto& failures = doc.Failures.Failure;
  sendGuarded(ch, crmMonFailuresCount, static_cast<double>(failures.size()), {doc.Summary.CurrentDC.Name});
  // Entries with no key at all (the tool always prints one) would still
  // collapse; only the first of each such label set is sent.
  std::set<std::tuple<std::string_view, std::string_view, std::string_view>> keyless;
  for (const auto& f : failures) {
    const std::string& key = historyKey(f);
    if (key.empty() && !keyless.emplace(f.Node, f.Status, f.Task).second) {
      LOG_WARN("Failure entry without op_key or id repeats an earlier one; not sent",
               {{"node", f.Node}, {"status", f.Status}, {"task", f.Task}});
      continue;
    }
    sendGuarded(ch, crmMonFailureDescription, 1, {f.Node, key, f.Status, f.Task});
  }
}

void crmMonCollector::exposeBans(exposition::MetricSink& ch, const CrmMonStruct& doc) const {
  const auto& bans = doc.Bans.Ban;
  sendGuarded(ch, crmMonBansCount, static_cast<double>(bans.size()), {doc.Summary.CurrentDC.Name});
  for (const auto& b : bans) {
    sendGuarded(ch, crmMonBanDescription, 1, {b.ID, b.Resource, b.Node, b.Weight, b.MasterOnly});
  }
}

}  // namespace corvane::collectors::crm_mon
