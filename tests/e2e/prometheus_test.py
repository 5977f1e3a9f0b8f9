"""A real Prometheus server scrapes the exporter and answers queries about what it stored."""

import json
import os
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from helpers import ExporterTestCase, free_port

PROMETHEUS = "/usr/bin/prometheus"


class PrometheusTestCase(ExporterTestCase):
    """Runs a real Prometheus server scraping one exporter."""

    def start_prometheus(self, port, scrape_interval="1s", scrape_timeout="1s"):
        if not os.path.exists(PROMETHEUS):
            self.skipTest("no Prometheus server installed")
        self.dir = tempfile.TemporaryDirectory(prefix="corvane-prom-")
        self.addCleanup(self.dir.cleanup)
        config = os.path.join(self.dir.name, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: %s\n  scrape_timeout: %s\n"
                    "scrape_configs:\n  - job_name: corvane\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:%d']\n" % (scrape_interval, scrape_timeout, port))
        self.prom_port = free_port()
        self.prom_log = open(os.path.join(self.dir.name, "prometheus.log"), "wb")
        self.addCleanup(self.prom_log.close)
        self.prom = subprocess.Popen(
            [PROMETHEUS, "--config.file=" + config,
             "--storage.tsdb.path=" + os.path.join(self.dir.name, "data"),
             "--web.listen-address=127.0.0.1:%d" % self.prom_port],
            stdout=self.prom_log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.addCleanup(self.stop_prometheus)

    def stop_prometheus(self):
        if self.prom.poll() is None:
            self.prom.kill()
        self.prom.wait(timeout=20)

    def query(self, expr):
        url = "http://127.0.0.1:%d/api/v1/query?%s" % (self.prom_port, urllib.parse.urlencode({"query": expr}))
        with urllib.request.urlopen(url, timeout=5) as resp:
            doc = json.load(resp)
        self.assertEqual(doc["status"], "success")
        return [(r["metric"], float(r["value"][1])) for r in doc["data"]["result"]]

    def poll(self, expr, timeout):
        """The first non-empty answer to expr within timeout seconds, else []."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.prom.poll() is not None:
                break
            try:
                result = self.query(expr)
                if result:
                    return result
            except OSError:
                pass
            time.sleep(0.5)
        return []

    def prometheus_log(self):
        with open(os.path.join(self.dir.name, "prometheus.log"), errors="replace") as f:
            return f.read()[-3000:]


class PrometheusScrapeTest(PrometheusTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists(PROMETHEUS):
            self.skipTest("no Prometheus server installed")
        self.exp = self.start(log_lines=["level: info"])
        self.exp.wait_listening()
        self.start_prometheus(self.exp.port, scrape_interval="2s", scrape_timeout="2s")

    def test_prometheus_stores_the_cluster_state(self):
        up = self.poll('up{job="corvane"} == 1', 60)
        self.assertTrue(up, "the target never came up:\n" + self.prometheus_log())

        # A scrape may run past its time on a busy machine, and is then stored as a failed one
        # (success 0); look back over a window.
        cases = [
            ('max_over_time(pacemaker_scrape_collector_success{collector="crm_mon"}[1m])', 1),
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


class HangingToolPrometheusTest(PrometheusTestCase):
    def test_a_hanging_tool_is_an_answered_failed_scrape_not_a_down_target(self):
        # The shipped limits: only Prometheus's own 3 s timeout, sent in its header, bounds the wait.
        exp = self.start_standin(env={"STANDIN_SLEEP": "hang"}, log_lines=["level: info"])
        exp.wait_listening()
        self.start_prometheus(exp.port, scrape_interval="5s", scrape_timeout="3s")
        success = self.poll('pacemaker_scrape_collector_success{collector="crm_mon"} == 0', 60)
        self.assertTrue(success, "no failed scrape was stored:\n" + self.prometheus_log())
        up = self.poll('up{job="corvane"}', 20)
        self.assertEqual([v for _, v in up], [1], up)
        self.assertIn("context deadline exceeded", exp.stdout.text())


if __name__ == "__main__":
    unittest.main()
