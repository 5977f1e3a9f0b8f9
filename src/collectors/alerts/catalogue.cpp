/*
 * Ties each metric family to a member of AlertsDescs, so counts.cpp can reach a family's
 * descriptor without looking it up by name. The label names listed for an event family set the
 * order in which event.cpp fills Event::labels. The two time families name no type here, and
 * counts.cpp sends them as gauges.
 */
#include "collectors/alerts/catalogue.h"

namespace corvane::collectors::alerts {

const kit::DeclaredFamilies<AlertsDescs>& alertsFamilies() {
  // A function-local static is initialised once even if the listener's thread and a scrape make
  // the first call together, so callers need no lock of their own.
  static const auto families = [] {
    using D = AlertsDescs;
    using enum exposition::MetricType;
    // Labels are matched by position: values node1, db, monitor, failure, 7, 0 become node,
    // resource, task, result, rc and target_rc. Reordering names here means reordering the values
    // in readEvent too.
    return kit::DeclareFamilies<D>(
        "pacemaker",
        {
            {&D::resourceOperations, "events", "resource_operations_total",
             {"node", "resource", "task", "result", "rc", "target_rc"},
             "Resource operations Pacemaker reported through the alert agent, by result (success, failure, "
             "timeout, cancelled).",
             Counter},
            {&D::nodeChanges, "events", "node_changes_total", {"node", "change"},
             "Node membership changes Pacemaker reported through the alert agent.", Counter},
            {&D::fencing, "events", "fencing_total", {"target", "action", "result"},
             "Fencing actions Pacemaker reported through the alert agent, by result (success, failure).", Counter},
            {&D::attributeChanges, "events", "attribute_changes_total", {"node", "attribute"},
             "Node attribute changes Pacemaker reported through the alert agent.", Counter},
            {&D::lastTimestamp, "events", "last_timestamp_seconds", {"kind"},
             "Time of the latest event of each kind received from the alert agent."},
            {&D::malformed, "events", "malformed_total", {"reason"},
             "Messages received from the alert agent that were dropped unread, by reason.", Counter},
            {&D::refused, "events", "refused_total", {"reason"},
             "Connections to the alert socket refused unread, by reason.", Counter},
            {&D::seriesOverflow, "events", "series_overflow_total", {"family"},
             "Events not counted because their family had reached its series limit.", Counter},
            {&D::listenStart, "events", "listen_start_time_seconds", {},
             "Time the alert socket began listening, in seconds since the epoch; no sample while it does not."},
        });
  }();
  return families;
}

}  // namespace corvane::collectors::alerts
