"""A real Prometheus server scrapes the exporter and answers queries about what it stored.

One server serves the whole file, each exporter the tests ask about in a job of its own: a
server scrapes nothing until some 5 s after it starts, whatever its interval, so that wait is
paid once. The tests only read what it stored, so none changes what another sees."""

import os
import unittest

import helpers
from pki import SECRET_HASH, Pki
from prometheus import PROMETHEUS, Prometheus

# job name -> the exporter it scrapes, and the server; made by setUpModule.
EXPORTERS = {}
SERVER = []


def _start(job, **kwargs):
    exp = helpers.Exporter(log_lines=["level: info"], **kwargs)
    unittest.addModuleCleanup(exp.close)
    EXPORTERS[job] = exp
    return exp


def _job(name, exp, settings=""):
    return ("  - job_name: %s\n%s    static_configs:\n      - targets: ['127.0.0.1:%d']\n"
            % (name, settings, exp.port))


def setUpModule():
    if not helpers.BIN or not os.path.exists(helpers.BIN):
        raise unittest.SkipTest("CORVANE_BIN is not set")
    if not os.path.exists(PROMETHEUS):
        raise unittest.SkipTest("no Prometheus server installed")
    for cib in ("sample-cluster", "resource-kinds"):
        _start(cib, env={"CIB_file": os.path.join(helpers.FIXTURES, "cib", cib + ".xml")})
    pki = Pki()
    unittest.addModuleCleanup(pki.tmp.cleanup)
    web = pki.write("web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                               "basic_auth_users:\n  prometheus: %s\n" % SECRET_HASH)
    tls = _start("tls", args=["--web.config.file", web])
    if helpers.STANDIN_BIN and os.path.exists(helpers.STANDIN_BIN):
        _start("hanging", binary=helpers.STANDIN_BIN, env={"STANDIN_SLEEP": "hang"})
    # Every exporter starts at once; the ports are final once each listens.
    for exp in EXPORTERS.values():
        exp.wait_listening(tls=exp is tls)

    jobs = _job("sample-cluster", EXPORTERS["sample-cluster"]) + _job("resource-kinds", EXPORTERS["resource-kinds"])
    tls_settings = ("    scheme: https\n    tls_config:\n      ca_file: " + pki.path("ca.crt") +
                    "\n    basic_auth:\n      username: prometheus\n      password: %s\n")
    jobs += _job("right", tls, tls_settings % "secret") + _job("wrong", tls, tls_settings % "not-the-secret")
    if "hanging" in EXPORTERS:
        # The shipped limits: only Prometheus's own 3 s timeout, sent in its header, bounds the wait.
        jobs += _job("hanging", EXPORTERS["hanging"], "    scrape_interval: 3s\n    scrape_timeout: 3s\n")
    prom = Prometheus("global:\n  scrape_interval: 2s\n  scrape_timeout: 2s\nscrape_configs:\n" + jobs)
    unittest.addModuleCleanup(prom.close)
    SERVER.append(prom)


class PrometheusTestCase(unittest.TestCase):
    """Asks the file's server about what it stored."""

    def setUp(self):
        self.prom = SERVER[0]

    def poll(self, expr, timeout):
        """The first non-empty answer to expr within timeout seconds, else []."""
        return self.prom.poll(lambda: self.prom.query(expr), timeout) or []

    def wait_up(self, job):
        up = self.poll('up{job="%s"} == 1' % job, 60)
        self.assertTrue(up, "the target never came up:\n" + self.prom.log())


class PrometheusScrapeTest(PrometheusTestCase):
    def test_prometheus_stores_the_cluster_state(self):
        self.wait_up("sample-cluster")

        # A later scrape may run past the 1 s limit on a busy machine; look back over a window.
        cases = [
            # A scrape past its time is stored as a failed one (success 0); any success will do.
            ('max_over_time(pacemaker_scrape_collector_success{job="sample-cluster",collector="crm_mon"}[1m])', 1),
            ('last_over_time(pacemaker_node_online{job="sample-cluster",name="node1"}[1m])', 1),
            ('last_over_time(pacemaker_node_standby{job="sample-cluster",name="node3"}[1m])', 1),
            ('last_over_time(pacemaker_resource_promoted{job="sample-cluster",id="db",node_name="node1"}[1m])', 1),
            ('last_over_time(pacemaker_resource_active{job="sample-cluster",id="web-ip",group="web-group"}[1m])', 1),
        ]
        for expr, value in cases:
            with self.subTest(expr):
                result = self.poll(expr, 20)
                self.assertEqual([v for _, v in result], [value], result)
        clone = self.poll('last_over_time(pacemaker_resource_active{job="sample-cluster",clone_id="ping-clone"}[1m])',
                          20)
        self.assertEqual(sorted(m["node_name"] for m, _ in clone), ["node1", "node2", "remote1"])


class OperatorQueriesTest(PrometheusTestCase):
    """The questions operators alert on, asked of a cluster with every kind of resource."""

    def answer(self, expr, labels):
        """The label values of each series of expr's first non-empty answer, sorted."""
        return sorted(tuple(m.get(l, "") for l in labels) for m, _ in self.poll(expr, 20))

    def test_operator_queries(self):
        self.wait_up("resource-kinds")
        # A later scrape may run past the 1 s limit on a busy machine; look back over a window.
        instances = 'last_over_time(pacemaker_resource_instances{job="resource-kinds"%s}[1m])'
        cases = [
            ("resources with no running instance",
             "count by (id, parent) (%s) unless count by (id, parent) (%s)"
             % (instances % "", instances % ',role!="Stopped"'),
             ("id", "parent"), [("spare", "")]),
            ("fail count one short of the migration threshold or more",
             'last_over_time(pacemaker_resource_failcount{job="resource-kinds"}[1m]) >= on (node, resource) '
             'last_over_time(pacemaker_resource_migration_threshold{job="resource-kinds"}[1m]) - 1',
             ("node", "resource"), [("node1", "flaky")]),
            ("bundles with fewer active replicas than replicas",
             'last_over_time(pacemaker_bundle_replicas_active{job="resource-kinds"}[1m]) < on (bundle_id) '
             'last_over_time(pacemaker_bundle_replicas{job="resource-kinds"}[1m])',
             ("bundle_id",), [("web-bundle",)]),
        ]
        for name, expr, labels, want in cases:
            with self.subTest(name):
                self.assertEqual(self.answer(expr, labels), want)


class PrometheusOverTlsTest(PrometheusTestCase):
    """Prometheus scrapes over HTTPS with its CA file and basic authentication."""

    def test_right_and_wrong_password(self):
        cases = [('up{job="right"} == 1', 1), ('up{job="wrong"} == 0', 0)]
        for expr, value in cases:
            with self.subTest(expr):
                result = self.poll(expr, 60)
                self.assertEqual([v for _, v in result], [value], self.prom.log())
        stored = self.poll('last_over_time(pacemaker_node_online{job="right",name="node1"}[1m])', 20)
        self.assertEqual([v for _, v in stored], [1])


class HangingToolPrometheusTest(PrometheusTestCase):
    def test_a_hanging_tool_is_an_answered_failed_scrape_not_a_down_target(self):
        exp = EXPORTERS.get("hanging")
        if exp is None:
            self.skipTest("CORVANE_STANDIN_BIN is not set")
        success = self.poll('pacemaker_scrape_collector_success{job="hanging",collector="crm_mon"} == 0', 60)
        self.assertTrue(success, "no failed scrape was stored:\n" + self.prom.log())
        up = self.poll('up{job="hanging"}', 20)
        self.assertEqual([v for _, v in up], [1], up)
        self.assertIn("context deadline exceeded", exp.stdout.text())


if __name__ == "__main__":
    unittest.main()
