/*
 * Sends the decoded tickets as gauge samples labelled by ticket id: granted and standby for each
 * distinct id, the four optional values only when present. A sample that throws a standard
 * exception is logged and dropped, and the loop goes on with the next one.
 */
#include <set>
#include <string>
#include <string_view>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_support.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

namespace {

void sendGuarded(exposition::MetricSink& ch, const exposition::DescPtr& desc, double value,
                 exposition::LabelValues labelValues) {
  // The qualified name is needed: inside this function the plain name finds the four-argument form
  // first, which hides the shared five-argument one.
  crm_mon::sendGuarded(ch, desc, value, std::move(labelValues), "Panic occurred while emitting ticket metric");
}

}  // namespace

void crmMonCollector::exposeTickets(exposition::MetricSink& ch, const TicketsStruct& tickets) const {
  // The tool prints each ticket once; a repeated id would make every one of
  // its samples a duplicate, so only its first element counts.
  std::set<std::string_view> seen;
  for (const TicketStruct& t : tickets.Ticket) {
    // The set holds views, so `tickets` must stay unchanged while the loop runs.
    if (!seen.insert(t.ID).second) {
      LOG_WARN("Ticket listed twice, only its first entry is exposed", {{"ticket", t.ID}});
      continue;
    }
    sendGuarded(ch, crmMonTicketGranted, gaugeValue(t.Granted), {t.ID});
    sendGuarded(ch, crmMonTicketStandby, gaugeValue(t.Standby), {t.ID});
    if (t.LastGranted) sendGuarded(ch, crmMonTicketLastGranted, static_cast<double>(*t.LastGranted), {t.ID});
    // The owner is text, so it travels as a label on a constant 1.
    if (t.Owner) sendGuarded(ch, crmMonTicketOwnerInfo, 1, {t.ID, *t.Owner});
    if (t.Expires) sendGuarded(ch, crmMonTicketExpires, static_cast<double>(*t.Expires), {t.ID});
    if (t.Term) sendGuarded(ch, crmMonTicketTerm, static_cast<double>(*t.Term), {t.ID});
  }
  LOG_DEBUG("Ticket metrics exposed", {{"tickets", static_cast<int>(seen.size())}});
}

}  // namespace corvane::collectors::crm_mon
