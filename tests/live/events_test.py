"""Pacemaker's own alerts, configured with cibadmin (pacemaker_alert.py), reach the exporter's alerts
collector through corvane-alert-agent: each event between two scrapes is counted exactly once, also
when the cluster has recovered before the next scrape; with the exporter stopped the agent drops
each event at once and Pacemaker logs no alert timeout."""

import os
import pwd
import re
import socket
import subprocess
import time
import unittest

import cluster
import fence_devices
import fixture
import pacemaker_alert
from fixture import NODE
from livetest import ABSENT, LiveTestCase, matching
from pacemaker_alert import RESOURCE
from tools import tool, wait_settled

AGENT = os.environ.get("CORVANE_ALERT_AGENT")
OPERATIONS = "pacemaker_events_resource_operations_total"
FENCING = "pacemaker_events_fencing_total"
NODE_CHANGES = "pacemaker_events_node_changes_total"
# Limits that only keep a lost event or a hanging agent from hanging a run.
EVENT_TIMEOUT = 60
AGENT_HANG = 5
# What Pacemaker's executor logs when an alert agent outlives its timeout or fails.
ALERT_TROUBLE = re.compile(r"%s\[\d+\] timed out|Could not send alert|Alert \[\d+\] completed but exited"
                           % re.escape(pacemaker_alert.ALERT))


def total(scraped, name, **labels):
    return sum(matching(scraped, name, labels).values())


def events(scraped):
    """The event families' samples, for a failure message."""
    return {(k[0], tuple(sorted(k[1]))): v for k, v in scraped.items() if k[0].startswith("pacemaker_events_")}


def operation(task, result, rc, resource=RESOURCE, target_rc="0"):
    return OPERATIONS, dict(node=NODE, resource=resource, task=task, result=result, rc=rc, target_rc=target_rc)


def running_again(fail_count):
    """The state families of the resource running, with the cluster's own fail count."""
    return [("pacemaker_resource_active", {"id": RESOURCE}, 1), ("pacemaker_resource_failed", {"id": RESOURCE}, 0),
            ("pacemaker_resource_failcount", {"node": NODE, "resource": RESOURCE}, fail_count)]


class LiveEventsTest(LiveTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not AGENT or not os.path.exists(AGENT):
            raise AssertionError("CORVANE_ALERT_AGENT does not name the built corvane-alert-agent (%r)" % AGENT)

    def listening(self):
        """The alert configured and the exporter, as hacluster, listening on its socket."""
        alert = self.enterContext(pacemaker_alert.configured(AGENT))
        return alert, self.start_exporter(run_as=cluster.ACCOUNT, args=("--collector.alerts.socket=" + alert.socket,))

    def counted(self, exp, name, want, **labels):
        """The scrape in which the events of name carrying labels add up to want, waited for; once the
        cluster has settled, a further scrape shows no more of them."""
        deadline = time.monotonic() + EVENT_TIMEOUT
        while (got := total(scraped := self.scrape(exp), name, **labels)) != want:
            if got > want or time.monotonic() >= deadline:
                self.fail("%s %s: %s, want %s; events: %s" % (name, labels, got, want, events(scraped)))
            time.sleep(0.2)
        wait_settled("the cluster after the events", lambda doc: True)
        again = self.scrape(exp)
        self.assertEqual(total(again, name, **labels), want, events(again))
        return again

    def test_resource_failures_and_a_fence_action_count_once_each(self):
        alert, exp = self.listening()
        mine = {"node": NODE, "resource": RESOURCE}
        with pacemaker_alert.flaky_resource(alert.home) as state_file:
            # Its start and the first result of its monitor; the probe found what it expected, which
            # Pacemaker does not send.
            self.assertSamples(self.counted(exp, OPERATIONS, 2, **mine), [
                (*operation("start", "success", "0"), 1), (*operation("monitor", "success", "0"), 1)])

            with self.subTest("a failure the cluster recovers before the next scrape"):
                tool("crm_resource", "--fail", "--resource", RESOURCE, "--node", NODE)
                fail_count = pacemaker_alert.wait_recovered(0)
                scraped = self.counted(exp, OPERATIONS, 1, result="failure", **mine)
                # The stop cancels the monitor, which is no failure; then start and monitor again.
                self.assertSamples(scraped, running_again(fail_count) + [
                    (*operation("asyncmon", "failure", "1"), 1), (*operation("monitor", "cancelled", "0"), 1),
                    (*operation("stop", "success", "0"), 1), (*operation("start", "success", "0"), 2),
                    (*operation("monitor", "success", "0"), 2)])

            with self.subTest("a monitor that fails and recovers three times between two scrapes"):
                for _ in range(3):
                    os.remove(state_file)
                    fail_count = pacemaker_alert.wait_recovered(fail_count)
                scraped = self.counted(exp, OPERATIONS, 4, result="failure", **mine)
                self.assertSamples(scraped, running_again(fail_count) + [
                    (*operation("monitor", "failure", "7"), 3), (*operation("asyncmon", "failure", "1"), 1),
                    (*operation("monitor", "cancelled", "7"), 3), (*operation("stop", "success", "0"), 4),
                    (*operation("start", "success", "0"), 5)])

        with self.subTest("a fence action"), fence_devices.installed():
            fence_devices.reboot("ghost1")
            self.assertSamples(self.counted(exp, FENCING, 1), [
                (FENCING, dict(target="ghost1", action="reboot", result="success"), 1)])

    def test_a_restart_of_pacemaker_counts_at_most_its_own_join(self):
        """Pacemaker sends a node event when a node's Corosync membership changes, from the
        controllers that see it. Here Corosync stays up and the stopping controller is the only one,
        so no node is reported lost; the starting one reports its own node a member only when it has
        read the alerts from the CIB before it learns that membership, which happens either way (a
        busy machine makes it likelier). The restart's stops and starts arrive, each counted once."""
        _, exp = self.listening()
        state = cluster.state_file()
        cluster.stop_pacemaker(state)
        cluster.start_pacemaker(state)
        wait_settled("the fixture's resources to run again", fixture.settled)
        scraped = self.counted(exp, OPERATIONS, 2, resource="dummy2")
        self.assertSamples(scraped, [
            (*operation("stop", "success", "0", resource="dummy2"), 1),
            (*operation("start", "success", "0", resource="dummy2"), 1),
            (OPERATIONS, {"result": "failure"}, ABSENT),
            (NODE_CHANGES, {"change": "lost"}, ABSENT)])
        joins = matching(scraped, NODE_CHANGES, {})
        self.assertIn(joins, ({}, {frozenset({("node", NODE), ("change", "member")}): 1}))

    def test_with_the_exporter_stopped_the_agent_drops_each_event_at_once(self):
        alert, exp = self.listening()
        exp.close()
        self.assertFalse(os.path.exists(alert.socket))
        log = os.path.join(cluster.load(cluster.state_file())["workdir"], "pacemaker.log")
        offset = os.path.getsize(log)
        with pacemaker_alert.flaky_resource(alert.home):
            tool("crm_resource", "--fail", "--resource", RESOURCE, "--node", NODE)
            pacemaker_alert.wait_recovered(0)
        with open(log, errors="replace") as f:
            f.seek(offset)
            logged = f.read()
        self.assertGreaterEqual(logged.count("Executing alert %s " % pacemaker_alert.ALERT), 6)
        self.assertIn("corvane-alert-agent: event dropped: no socket there", logged)
        self.assertEqual(ALERT_TROUBLE.findall(logged), [])

        # As Pacemaker runs it, with no socket at the recipient and with one nobody listens on
        # (the exporter killed); timed only against a hang (the cost is in the README).
        stale = os.path.join(alert.home, "stale.sock")
        with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as s:
            s.bind(stale)
        os.chown(stale, pwd.getpwnam(cluster.ACCOUNT[0]).pw_uid, -1)
        for recipient, why in ((alert.socket, "no socket there"), (stale, "nothing listens there")):
            with self.subTest(why):
                env = {"CRM_alert_kind": "resource", "CRM_alert_node": NODE, "CRM_alert_rsc": RESOURCE,
                       "CRM_alert_task": "monitor", "CRM_alert_rc": "7", "CRM_alert_target_rc": "0",
                       "CRM_alert_status": "0", "CRM_alert_recipient": recipient}
                done = subprocess.run([os.path.join(alert.home, os.path.basename(AGENT))], env=env,
                                      user=cluster.ACCOUNT[0], group=cluster.ACCOUNT[1], capture_output=True,
                                      text=True, timeout=AGENT_HANG)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertRegex(done.stderr, r"^corvane-alert-agent: event dropped: %s: .*\n$" % why)


if __name__ == "__main__":
    unittest.main()
