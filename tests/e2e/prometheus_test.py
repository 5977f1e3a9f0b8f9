"""A real Prometheus server scrapes the exporter and answers queries about what it stored."""

import os
import unittest

from helpers import FIXTURES, ExporterTestCase
from pki import SECRET_HASH, Pki
from prometheus import PROMETHEUS, Prometheus


class PrometheusTestCase(ExporterTestCase):
    """Runs a Prometheus server on loopback that scrapes every second; stopped after the test."""

    def setUp(self):
        super().setUp()
        if not os.path.exists(PROMETHEUS):
            self.skipTest("no Prometheus server installed")

    def start_prometheus(self, scrape_configs, interval="2s", timeout="2s"):
        """scrape_configs: the YAML list of scrape configurations, as text."""
        self.prom = Prometheus("global:\n  scrape_interval: %s\n  scrape_timeout: %s\nscrape_configs:\n"
                               % (interval, timeout) + scrape_configs)
        self.addCleanup(self.prom.close)

    def poll(self, expr, timeout):
        """The first non-empty answer to expr within timeout seconds, else []."""
        return self.prom.poll(lambda: self.prom.query(expr), timeout) or []


class SavedClusterTestCase(PrometheusTestCase):
    """An exporter of a saved cluster CIB, scraped as job corvane."""

    CIB = "sample-cluster"

    def setUp(self):
        super().setUp()
        self.exp = self.start(log_lines=["level: info"],
                              env={"CIB_file": os.path.join(FIXTURES, "cib", self.CIB + ".xml")})
        self.exp.wait_listening()
        self.start_prometheus("  - job_name: corvane\n    static_configs:\n"
                              "      - targets: ['127.0.0.1:%d']\n" % self.exp.port)

    def wait_up(self):
        up = self.poll('up{job="corvane"} == 1', 60)
        self.assertTrue(up, "the target never came up:\n" + self.prom.log())


class PrometheusScrapeTest(SavedClusterTestCase):
    def test_prometheus_stores_the_cluster_state(self):
        self.wait_up()

        # A later scrape may run past the 1 s limit on a busy machine; look back over a window.
        cases = [
            # A scrape past its time is stored as a failed one (success 0); any success will do.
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


class OperatorQueriesTest(SavedClusterTestCase):
    """The questions operators alert on, asked of a cluster with every kind of resource."""

    CIB = "resource-kinds"

    def answer(self, expr, labels):
        """The label values of each series of expr's first non-empty answer, sorted."""
        return sorted(tuple(m.get(l, "") for l in labels) for m, _ in self.poll(expr, 20))

    def test_operator_queries(self):
        self.wait_up()
        # A later scrape may run past the 1 s limit on a busy machine; look back over a window.
        instances = "last_over_time(pacemaker_resource_instances%s[1m])"
        cases = [
            ("resources with no running instance",
             "count by (id, parent) (%s) unless count by (id, parent) (%s)"
             % (instances % "", instances % '{role!="Stopped"}'),
             ("id", "parent"), [("spare", "")]),
            ("fail count one short of the migration threshold or more",
             "last_over_time(pacemaker_resource_failcount[1m]) >= on (node, resource) "
             "last_over_time(pacemaker_resource_migration_threshold[1m]) - 1",
             ("node", "resource"), [("node1", "flaky")]),
            ("bundles with fewer active replicas than replicas",
             "last_over_time(pacemaker_bundle_replicas_active[1m]) < on (bundle_id) "
             "last_over_time(pacemaker_bundle_replicas[1m])",
             ("bundle_id",), [("web-bundle",)]),
        ]
        for name, expr, labels, want in cases:
            with self.subTest(name):
                self.assertEqual(self.answer(expr, labels), want)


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
                self.assertEqual([v for _, v in result], [value], self.prom.log())
        stored = self.poll('last_over_time(pacemaker_node_online{job="right",name="node1"}[1m])', 20)
        self.assertEqual([v for _, v in stored], [1])


class HangingToolPrometheusTest(PrometheusTestCase):
    def test_a_hanging_tool_is_an_answered_failed_scrape_not_a_down_target(self):
        # The shipped limits: only Prometheus's own 3 s timeout, sent in its header, bounds the wait.
        exp = self.start_standin(env={"STANDIN_SLEEP": "hang"}, log_lines=["level: info"])
        exp.wait_listening()
        self.start_prometheus("  - job_name: corvane\n    static_configs:\n"
                              "      - targets: ['127.0.0.1:%d']\n" % exp.port, interval="5s", timeout="3s")
        success = self.poll('pacemaker_scrape_collector_success{collector="crm_mon"} == 0', 60)
        self.assertTrue(success, "no failed scrape was stored:\n" + self.prom.log())
        up = self.poll('up{job="corvane"}', 20)
        self.assertEqual([v for _, v in up], [1], up)
        self.assertIn("context deadline exceeded", exp.stdout.text())


if __name__ == "__main__":
    unittest.main()
