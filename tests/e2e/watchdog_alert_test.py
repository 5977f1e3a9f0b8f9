"""SbdWatchdogTimeoutMismatch in a real Prometheus: a diskless SBD node whose selected kernel
watchdog (faked in a private mount namespace, as sbd_watchdog_test.py does; no device node is
ever opened) times out after another time than SBD_WATCHDOG_TIMEOUT raises it, another watchdog
that SBD does not feed raises nothing, and once the driver's timeout agrees the alert clears."""

import os
import sys
import tempfile
import time
import unittest

import helpers
import sbd_watchdog_test as faked
from prometheus import PROMETHEUS, Prometheus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monitoring"))
import monitoring  # noqa: E402

CLUSTER = "watchdog"
ALERT = "SbdWatchdogTimeoutMismatch"
SBD_TIMEOUT = 5
# Bounds for a loaded machine; every wait ends as soon as its event is seen.
SETTLE = 60


class WatchdogAlertTest(unittest.TestCase):
    def setUp(self):
        if not helpers.BIN or not os.path.exists(helpers.BIN):
            self.skipTest("CORVANE_BIN is not set")
        if not os.path.exists(PROMETHEUS):
            self.skipTest("no Prometheus server installed")
        why = faked.missing_tools()
        if why:
            self.skipTest(why)
        tmp = tempfile.TemporaryDirectory(prefix="corvane-watchdog-alert-")
        self.addCleanup(tmp.cleanup)
        self.classdir = os.path.join(tmp.name, "class")
        # watchdog0 disagrees too, but SBD feeds watchdog1.
        for name, timeout in (("watchdog0", 30), ("watchdog1", 12)):
            os.makedirs(os.path.join(self.classdir, name))
            self.set_timeout(name, timeout)
        config = os.path.join(tmp.name, "sbd")
        with open(config, "w") as f:
            f.write("SBD_WATCHDOG_DEV=/dev/watchdog1\nSBD_WATCHDOG_TIMEOUT=%d\n" % SBD_TIMEOUT)
        # The SBD collector alone: no other alert can come from this node.
        self.exp = helpers.Exporter(args=["--no-collector.crm_mon"], log_lines=["level: warn"],
                                    config_lines=["sbd_config_file: " + config],
                                    wrap=["unshare", "--mount", "--propagation", "private", "--",
                                          "sh", "-c", faked.SHOW_CLASS, "sh", self.classdir])
        self.addCleanup(self.exp.close)
        self.exp.wait_listening()
        self.prom = Prometheus(monitoring.prometheus_config({"127.0.0.1:%d" % self.exp.port: CLUSTER}, "1s"),
                               {"alerts.yaml": monitoring.rules_for_test_server("1s")})
        self.addCleanup(self.prom.close)

    def set_timeout(self, name, seconds):
        with open(os.path.join(self.classdir, name, "timeout"), "w") as f:
            f.write("%d\n" % seconds)

    def wait_for_alerts(self, expected, what):
        """Until this node's alerts are expected, {(alert, object)}, all firing."""
        seen = []

        def as_expected():
            seen[:] = [monitoring.alerts_by_cluster(self.prom.alerts(), [CLUSTER])[CLUSTER]]
            return seen[0] == monitoring.firing({CLUSTER: expected})[CLUSTER]

        self.assertTrue(self.prom.poll(as_expected, SETTLE),
                        "%s: alerts (alert, object, state): %s\n%s" % (what, seen and seen[0], self.prom.log()))

    def test_fires_while_the_timeouts_differ_and_clears_when_they_agree(self):
        self.wait_for_alerts({(ALERT, "/dev/watchdog1")}, "the selected watchdog times out after 12 s")
        (alert,) = [a for a in self.prom.alerts() if a["labels"]["alertname"] == ALERT]
        self.assertEqual(float(alert["value"]), 12)
        self.assertEqual(monitoring.unfilled_annotations([alert]), [])

        self.set_timeout("watchdog1", SBD_TIMEOUT)
        shown = 'sbd_kernel_watchdog_timeout_seconds{device="/dev/watchdog1"} == %d' % SBD_TIMEOUT
        self.assertTrue(self.prom.poll(lambda: self.prom.query(shown), SETTLE), "never scraped: " + shown)
        scraped = time.time()
        self.assertTrue(self.prom.poll(lambda: self.prom.evaluated_since(scraped), SETTLE))
        self.wait_for_alerts(set(), "the timeouts agree")


if __name__ == "__main__":
    unittest.main()
