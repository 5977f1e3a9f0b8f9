"""The shipped alerting rules in a real Prometheus scraping corvane on the live cluster: the
healthy cluster raises nothing but the alert about its missing fencing; an injected failure, a
ban and a disabled resource raise the alerts about them and no others, and undoing each takes
them away again."""

import os
import sys
import time
import unittest

from livetest import LiveTestCase

import changes
import cluster
from fixture import NODE
from prometheus import Prometheus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monitoring"))
import monitoring  # noqa: E402

CLUSTER = "live"
# The test cluster has no fencing device, so STONITH is off (fixture.load): that alert is the
# one a healthy test cluster raises.
HEALTHY = {("PacemakerStonithDisabled", NODE)}
# change, a query that answers once Prometheus has scraped it, the alerts it adds to the
# healthy ones
CASES = [
    # crm_resource --fail records a failed monitor; the cluster recovers the resource in place,
    # and one failure is far from the default migration threshold. (dummy2: changes_test counts
    # the failures of dummy1.)
    (lambda: changes.failure("dummy2"), "pacemaker_failures_count > 0",
     {("PacemakerFailedOperation", "dummy2_asyncmon_0@" + NODE)}),
    # Banned from the only node, dummy2 runs nowhere though it should.
    (lambda: changes.ban("dummy2"), "pacemaker_bans_count > 0", {("PacemakerResourceNotRunning", "dummy2")}),
    # Disabled, it is stopped on purpose.
    (lambda: changes.disabled("dummy2"), 'pacemaker_resource_instances{id="dummy2",role="Stopped"}', set()),
]
# Long enough for recoveries and the cleanup to show; every wait ends as soon as they do.
SETTLE = 90


class LiveAlertsTest(LiveTestCase):
    def test_alerts_follow_changes(self):
        exp = self.start_exporter()
        # A scrape gets its timeout less half a second for the status tool: 2 s leaves a loaded
        # machine room enough that a slow run never shows as a failing scrape.
        prom = Prometheus(monitoring.prometheus_config({"127.0.0.1:%d" % exp.port: CLUSTER}, "2s"),
                          {"alerts.yaml": monitoring.rules_for_test_server("1s")})
        self.addCleanup(prom.close)

        def wait_for(expected, what, shown=None):
            """Until the alerts are expected, all firing; with shown, a query that answers once
            the change is scraped, first until the rules have seen that scrape."""
            if shown:
                self.assertTrue(prom.poll(lambda: prom.query(shown), SETTLE), "never scraped: " + shown)
                scraped = time.time()
                self.assertTrue(prom.poll(lambda: prom.evaluated_since(scraped), SETTLE))

            def observed():
                return monitoring.alerts_by_cluster(prom.alerts(), [CLUSTER], {cluster.CLUSTER_NAME: CLUSTER})

            want = monitoring.firing({CLUSTER: expected})
            self.assertTrue(prom.poll(lambda: observed() == want, SETTLE),
                            "%s: alerts (alert, object, state): %s\n%s" % (what, observed(), prom.log()))
            self.assertEqual(monitoring.unfilled_annotations(prom.alerts()), [])

        wait_for(HEALTHY, "healthy")
        for change, shown, adds in CASES:
            with change():
                wait_for(HEALTHY | adds, "while the change holds", shown)
            wait_for(HEALTHY, "after the change is undone")


if __name__ == "__main__":
    unittest.main()
