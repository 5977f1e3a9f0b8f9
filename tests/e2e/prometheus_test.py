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
from pki import SECRET_HASH, Pki

PROMETHEUS = "/usr/bin/prometheus"


class PrometheusTestCase(ExporterTestCase):
    """Runs a Prometheus server on loopback that scrapes every second; stopped after the test."""

    def setUp(self):
        super().setUp()
        if not os.path.exists(PROMETHEUS):
            self.skipTest("no Prometheus server installed")
        self.dir = tempfile.TemporaryDirectory(prefix="corvane-prom-")
        self.addCleanup(self.dir.cleanup)

    def start_prometheus(self, scrape_configs):
        """scrape_configs: the YAML list of scrape configurations, as text."""
        config = os.path.join(self.dir.name, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n" + scrape_configs)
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
        self.exp = self.start(log_lines=["level: info"])
        self.exp.wait_listening()
        self.start_prometheus("  - job_name: corvane\n    static_configs:\n"
                              "      - targets: ['127.0.0.1:%d']\n" % self.exp.port)

    def test_prometheus_stores_the_cluster_state(self):
        up = self.poll('up{job="corvane"} == 1', 60)
        self.assertTrue(up, "the target never came up:\n" + self.prometheus_log())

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


class PrometheusOverTlsTest(PrometheusTestCase):
    """Prometheus scrapes over HTTPS with its CA file and basic authentication."""

    def test_right_and_wrong_password(self):
        pki = Pki()
        self.addCleanup(pki.tmp.cleanup)
        web = pki.write("web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                                   "basic_auth_users:\n  prometheus: %s\n" % SECRET_HASH)
        exp = self.start(args=["--web.config.file", web], log_lines=["level: info"])
        exp.wait_listening(tls=True)
        job = ("  - job_name: %s\n    scheme: https\n    tls_config:\n      ca_file: " + pki.path("ca.crt") +
               "\n    basic_auth:\n      username: prometheus\n      password: %s\n"
               "    static_configs:\n      - targets: ['127.0.0.1:" + str(exp.port) + "']\n")
        self.start_prometheus(job % ("right", "secret") + job % ("wrong", "not-the-secret"))

        cases = [('up{job="right"} == 1', 1), ('up{job="wrong"} == 0', 0)]
        for expr, value in cases:
            with self.subTest(expr):
                result = self.poll(expr, 60)
                self.assertEqual([v for _, v in result], [value], self.prometheus_log())
        stored = self.poll('last_over_time(pacemaker_node_online{job="right",name="node1"}[1m])', 20)
        self.assertEqual([v for _, v in stored], [1])


if __name__ == "__main__":
    unittest.main()
