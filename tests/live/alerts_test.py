"""The shipped alerting rules in a real Prometheus scraping corvane on the live cluster: the
healthy cluster raises nothing but the alert about its missing fencing, an injected failure
raises the alert about it, and its cleanup takes that away again."""

import os
import sys
import unittest

from livetest import LiveTestCase

import changes
from fixture import NODE
from prometheus import Prometheus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monitoring"))
import monitoring  # noqa: E402

CLUSTER = "live"
# The test cluster has no fencing device, so STONITH is off (fixture.load): that alert is the
# one a healthy test cluster raises.
HEALTHY = {("PacemakerStonithDisabled", NODE)}
# crm_resource --fail records a failed monitor; the cluster recovers the resource in place, and
# one failure is far from the default migration threshold.
FAILED = HEALTHY | {("PacemakerFailedOperation", "dummy1_asyncmon_0")}
# Long enough for recoveries and the cleanup to show; every wait ends as soon as they do.
SETTLE = 90


class LiveAlertsTest(LiveTestCase):
    def test_alerts_follow_an_injected_failure(self):
        exp = self.start_exporter()
        prom = Prometheus(monitoring.prometheus_config({"127.0.0.1:%d" % exp.port: CLUSTER}, "1s"),
                          {"alerts.yaml": monitoring.rules_for_test_server("1s")})
        self.addCleanup(prom.close)

        def wait_for(expected, what):
            def observed():
                return monitoring.alerts_by_cluster(prom.alerts(), [CLUSTER])

            want = monitoring.firing({CLUSTER: expected})
            self.assertTrue(prom.poll(lambda: observed() == want, SETTLE),
                            "%s: alerts (alert, object, state): %s\n%s" % (what, observed(), prom.log()))
            self.assertEqual(monitoring.unfilled_annotations(prom.alerts()), [])

        wait_for(HEALTHY, "healthy")
        with changes.failure("dummy1"):
            wait_for(FAILED, "after the failure")
        wait_for(HEALTHY, "after the cleanup")


if __name__ == "__main__":
    unittest.main()
