"""The alerts on node health, tickets, pending actions, slow monitors and pacemakerd in a real
Prometheus over the live cluster: each fires while its cause holds and clears once it is undone."""

import unittest

import changes
import node_states
import tickets
from alerting import HEALTHY, LiveAlertsTestCase
from fixture import NODE
from livetest import EVERY_SECTION

# Seconds every operation of the slow resource sleeps: its pending start and first monitor, and
# its stop while Pacemaker shuts down, each last that long, which leaves a 2 s scrape and the
# rules' evaluations room to see them.
SLEEP = 6
MONITOR_INTERVAL = 10
# The slow-monitor rule's threshold cut below SLEEP, as an operator would edit it.
SLOW_MONITOR = {"PacemakerMonitorSlow": ("> 16", "> 2")}
SLOW = node_states.SLOW_RESOURCE
OPERATION_FAMILY = "pacemaker_operation_exec_time_seconds"


class LiveStatusAlertsTest(LiveAlertsTestCase):
    def setUp(self):
        self.start_prometheus(self.start_exporter(args=EVERY_SECTION), SLOW_MONITOR)
        self.wait_for_alerts(HEALTHY, "healthy")

    def test_node_health_and_a_revoked_ticket_fire_and_clear(self):
        # custom: yellow shows and nothing moves; red scores the node -INFINITY, so its resources
        # stop (and their own alerts may join in) until it is green again.
        for colour, alert, among in (("yellow", "PacemakerNodeHealthYellow", False),
                                     ("red", "PacemakerNodeHealthRed", True)):
            with node_states.health(colour, strategy="custom"):
                self.wait_for_alerts({(alert, NODE)} if among else HEALTHY | {(alert, NODE)}, "health " + colour,
                                     'pacemaker_node_health{health="%s"} == 1' % colour, among=among)
            self.wait_for_alerts(HEALTHY, "health back to green")
        with tickets.dependent():
            tickets.grant()
            self.wait_for_alerts(HEALTHY, "ticket granted", "pacemaker_ticket_granted == 1")
            tickets.revoke()
            # The resource that needs the ticket stops, and runs nowhere though it should.
            self.wait_for_alerts(HEALTHY | {("PacemakerTicketRevoked", tickets.TICKET),
                                            ("PacemakerResourceNotRunning", tickets.RESOURCE)},
                                 "ticket revoked", "pacemaker_ticket_granted == 0")
        self.wait_for_alerts(HEALTHY, "ticket removed", "absent(pacemaker_ticket_granted)")

    def test_pending_start_slow_monitor_and_pacemakerd_shutting_down_fire_and_clear(self):
        pending = {("PacemakerActionPendingLong", SLOW + "@" + NODE)}
        with node_states.slow_dummy(sleep=SLEEP, monitor_interval=MONITOR_INTERVAL):
            # The start, then the first monitor, pending.
            self.wait_for_alerts(HEALTHY | pending, "start pending", "pacemaker_resource_pending_action")
            self.wait_for_alerts(HEALTHY | {("PacemakerMonitorSlow", SLOW + "@" + NODE)}, "monitor slow",
                                 '%s{resource="%s",task="monitor"} > 2' % (OPERATION_FAMILY, SLOW))
            # pacemakerd shuts down while the slow resource stops; crm_mon still answers.
            with changes.pacemaker_stopping() as stopped:
                self.wait_for_alerts({("PacemakerdNotRunning", "")}, "pacemakerd shutting down",
                                     'pacemaker_pacemakerd_state{state="shutting_down"} == 1', among=True)
                stopped.wait()
                self.wait_for_alerts({("PacemakerScrapeFailing", "crm_mon")}, "Pacemaker stopped",
                                     'pacemaker_scrape_collector_success{collector="crm_mon"} == 0')
        self.wait_for_alerts(HEALTHY, "Pacemaker back, the slow resource removed")


if __name__ == "__main__":
    unittest.main()
