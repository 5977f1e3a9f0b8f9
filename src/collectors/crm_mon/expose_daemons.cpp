#include <array>
#include <string>
#include <string_view>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_support.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

namespace {

// pacemakerd's states as it names them, and "remote", which the tool prints
// on a Pacemaker Remote node, where pacemaker-remoted answers instead.
constexpr std::array<std::string_view, 7> kPacemakerdStates{
    "init", "starting_daemons", "wait_for_ping", "running", "shutting_down", "shutdown_complete", "remote"};

constexpr const char* kPanicLine = "Panic occurred while emitting daemon metric";

}  // namespace

void crmMonCollector::exposeDaemons(exposition::MetricSink& ch, const CrmMonStruct& doc) const {
  const CurrentDCStruct& dc = doc.Summary.CurrentDC;
  if (dc.MixedVersion) sendGuarded(ch, crmMonDCMixedVersion, gaugeValue(*dc.MixedVersion), {}, kPanicLine);

  // A document without a summary carries the state in an element of its
  // own; a full one on the stack line.
  const std::string& state =
      doc.Pacemakerd.State.empty() ? doc.Summary.Stack.PacemakerdState : doc.Pacemakerd.State;
  if (state.empty()) return;
  bool known = false;
  for (std::string_view s : kPacemakerdStates) {
    known = known || s == state;
    sendGuarded(ch, crmMonPacemakerdState, gaugeValue(s == state), {std::string(s)}, kPanicLine);
  }
  if (!known) LOG_WARN("Unknown pacemakerd state, every state sample is 0", {{"state", state}});
}

}  // namespace corvane::collectors::crm_mon
