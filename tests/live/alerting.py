"""The shipped alerting rules in a real Prometheus scraping corvane on the live cluster, every
`for` cut to a second, and waiting until the alerts it shows are the expected ones."""

import os
import sys
import time

import cluster
from fixture import NODE
from livetest import LiveTestCase
from prometheus import Prometheus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monitoring"))
import monitoring  # noqa: E402

CLUSTER = "live"
# The test cluster has no fencing device, so STONITH is off (fixture.load): that alert is the
# one a healthy test cluster raises.
HEALTHY = {("PacemakerStonithDisabled", NODE)}
# Long enough for recoveries and the cleanup to show; every wait ends as soon as they do.
SETTLE = 90


class LiveAlertsTestCase(LiveTestCase):
    def start_prometheus(self, exp, edits=None):
        """A Prometheus scraping exp with the rules (edits: rules_for_test_server's); stopped when
        the test ends."""
        # A scrape gets its timeout less half a second for the status tool: 2 s leaves a loaded
        # machine room enough that a slow run never shows as a failing scrape.
        self.prom = Prometheus(monitoring.prometheus_config({"127.0.0.1:%d" % exp.port: CLUSTER}, "2s"),
                               {"alerts.yaml": monitoring.rules_for_test_server("1s", edits)})
        self.addCleanup(self.prom.close)

    def observed(self, alerts):
        """{(alert, object, state)} of the live cluster's alerts."""
        return monitoring.alerts_by_cluster(alerts, [CLUSTER], {cluster.CLUSTER_NAME: CLUSTER})[CLUSTER]

    def wait_for_alerts(self, expected, what, shown=None, watch=None, among=False):
        """Until the alerts are expected, {(alert, object)}, all firing (with among, until those
        are among the firing ones); with shown, a query that answers once the change is scraped,
        first until the rules have seen that scrape. watch, when given, is called with every list
        of alerts seen on the way, to check their values."""
        prom = self.prom
        if shown:
            self.assertTrue(prom.poll(lambda: prom.query(shown), SETTLE), "never scraped: " + shown)
            scraped = time.time()
            self.assertTrue(prom.poll(lambda: prom.evaluated_since(scraped), SETTLE))
        seen = []

        def as_expected():
            alerts = prom.alerts()
            if watch:
                watch(alerts)
            seen[:] = [self.observed(alerts)]
            want = monitoring.firing({CLUSTER: expected})[CLUSTER]
            return want <= seen[0] if among else seen[0] == want

        self.assertTrue(prom.poll(as_expected, SETTLE),
                        "%s: alerts (alert, object, state): %s\n%s" % (what, seen and seen[0], prom.log()))
        self.assertEqual(monitoring.unfilled_annotations(prom.alerts()), [])
