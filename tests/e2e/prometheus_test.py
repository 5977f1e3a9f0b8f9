"""A real Prometheus server scrapes the exporter and answers queries about what it stored."""

import os
import unittest

from helpers import ExporterTestCase
from prometheus import PROMETHEUS, Prometheus


class PrometheusScrapeTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists(PROMETHEUS):
            self.skipTest("no Prometheus server installed")
        self.exp = self.start(log_lines=["level: info"])
        self.exp.wait_listening()
        self.prom = Prometheus(
            "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
            "scrape_configs:\n  - job_name: corvane\n    static_configs:\n"
            "      - targets: ['127.0.0.1:%d']\n" % self.exp.port)
        self.addCleanup(self.prom.close)

    def poll(self, expr, timeout):
        """The first non-empty answer to expr within timeout seconds, else []."""
        return self.prom.poll(lambda: self.prom.query(expr), timeout) or []

    def test_prometheus_stores_the_cluster_state(self):
        up = self.poll('up{job="corvane"} == 1', 60)
        self.assertTrue(up, "the target never came up:\n" + self.prom.log())

        # A later scrape may run past the 1 s limit on a busy machine; look back over a window.
        cases = [
            ('last_over_time(pacemaker_scrape_collector_success{collector="crm_mon"}[1m])', 1),
            ('last_over_time(pacemaker_node_online{name="node1"}[1m])', 1),
            ('last_over_time(pacemaker_node_standby{name="node3"}[1m])', 1),
            ('last_over_time(pacemaker_resource_promoted{id="db",node_name="node1"}[1m])', 1),
            ('last_over_time(pacemaker_resource_active{id="web-ip",group="web-group"}[1m])', 1),
        ]
        for expr, value in cases:
            with self.subTest(expr):
                result = self.poll(expr, 20)
                self.assertEqual([v for _, v in result], [value], result)
        clone = self.poll('last_over_time(pacemaker_resource_active{clone_id="ping-clone"}[1m])', 20)
        self.assertEqual(sorted(m["node_name"] for m, _ in clone), ["node1", "node2", "remote1"])


if __name__ == "__main__":
    unittest.main()
