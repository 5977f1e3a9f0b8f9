"""Status reuse: a scrape that finds the CIB's version unchanged exposes the last crm_mon status
again instead of running the tool. Against the stand-in build (runs counted, the version query
stood in for as well) and against the shipped program on saved clusters (CIB_file carries a
version too)."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from helpers import FIXTURES, PROCESS_PREFIX, ExporterTestCase

REUSE_FAMILIES = ("pacemaker_status_reused", "pacemaker_status_age_seconds")
# Lines that differ between any two scrapes, reused or not.
VARYING = ("pacemaker_scrape_collector_duration_seconds",) + REUSE_FAMILIES


def flag(age):
    return "--collector.crm_mon.reuse-status-max-age=" + age


def without_varying(body):
    """The body without the families that change from scrape to scrape whatever the status."""
    def varies(name):
        return name in VARYING or name.startswith(PROCESS_PREFIX)
    return "\n".join(l for l in body.decode().splitlines()
                     if not varies(l.split("{")[0].split(" ")[0])
                     and not (l.startswith(("# HELP ", "# TYPE ")) and varies(l.split(" ")[2])))


def reused_of(body):
    for line in body.decode().splitlines():
        if line.startswith("pacemaker_status_reused "):
            return float(line.split()[1])
    return None


def lines_in(path):
    try:
        with open(path) as f:
            return len(f.readlines())
    except FileNotFoundError:
        return 0


class StandInTestCase(ExporterTestCase):
    def setUp(self):
        super().setUp()
        self.tmp = tempfile.TemporaryDirectory(prefix="corvane-reuse-")
        self.addCleanup(self.tmp.cleanup)
        self.status_runs = os.path.join(self.tmp.name, "status-runs")
        self.version_runs = os.path.join(self.tmp.name, "version-runs")
        self.version = os.path.join(self.tmp.name, "version.xml")
        self.set_version(1)

    def set_version(self, updates):
        with open(self.version, "w") as f:
            f.write('<cib admin_epoch="0" epoch="9" num_updates="%d" have-quorum="1" dc-uuid="1"/>\n' % updates)

    def start_counted(self, args=(), env=None):
        exp = self.start_standin(args=args, env={"STANDIN_COUNT": self.status_runs,
                                                 "STANDIN_CIB_COUNT": self.version_runs,
                                                 "STANDIN_CIB_VERSION": self.version, **(env or {})})
        exp.wait_listening()
        return exp

    def scrape(self, exp, path="/metrics"):
        status, _, body = exp.request("GET", path, timeout=20)
        self.assertEqual(status, 200, body[:300])
        return body


class RunsAvoidedTest(StandInTestCase):
    def test_an_idle_cluster_is_read_once(self):
        exp = self.start_counted([flag("1h")])
        bodies = [self.scrape(exp) for _ in range(10)]
        self.assertEqual(lines_in(self.status_runs), 1)
        self.assertEqual(lines_in(self.version_runs), 10)
        self.assertEqual([reused_of(b) for b in bodies], [0.0] + [1.0] * 9)
        self.assertEqual({without_varying(b) for b in bodies}, {without_varying(bodies[0])})

    def test_off_by_default(self):
        exp = self.start_counted()
        bodies = [self.scrape(exp) for _ in range(3)]
        self.assertEqual(lines_in(self.status_runs), 3)
        self.assertEqual(lines_in(self.version_runs), 0)
        self.assertEqual([reused_of(b) for b in bodies], [None] * 3)

    def test_a_changed_version_runs_the_tool(self):
        exp = self.start_counted([flag("1h")])
        self.scrape(exp)
        self.set_version(2)
        self.assertEqual(reused_of(self.scrape(exp)), 0.0)
        self.assertEqual(reused_of(self.scrape(exp)), 1.0)
        self.assertEqual(lines_in(self.status_runs), 2)

    def test_a_status_older_than_the_maximum_age_is_read_afresh(self):
        exp = self.start_counted([flag("200ms")])
        self.scrape(exp)
        # Waiting past the age makes the status old whatever the machine's speed.
        time.sleep(0.3)
        self.assertEqual(reused_of(self.scrape(exp)), 0.0)
        self.assertEqual(lines_in(self.status_runs), 2)

    def test_raw_views_always_run_the_tool(self):
        exp = self.start_counted([flag("1h")], env={"STANDIN_HTML": os.path.join(FIXTURES, "xml", "sample-cluster.xml")})
        self.scrape(exp)
        for path in ("/xml", "/html", "/xml"):
            self.scrape(exp, path)
        self.assertEqual(lines_in(self.status_runs), 4)
        self.assertEqual(lines_in(self.version_runs), 1)


class FallbackTest(StandInTestCase):
    def test_a_failing_version_query_runs_the_tool_and_is_logged_once(self):
        exp = self.start_counted([flag("1h")], env={"STANDIN_CIB_EXIT": "105"})
        bodies = [self.scrape(exp) for _ in range(3)]
        self.assertEqual(lines_in(self.status_runs), 3)
        self.assertEqual([reused_of(b) for b in bodies], [0.0] * 3)
        self.assertEqual(exp.log_file().count("Querying the CIB version failed, crm_mon runs on every scrape"), 1,
                         exp.log_file())

    def test_a_failed_run_is_not_reused(self):
        exp = self.start_counted([flag("1h")], env={"STANDIN_EXIT": "1"})
        for _ in range(2):
            self.scrape(exp)
        self.assertEqual(lines_in(self.status_runs), 2)


class SavedClustersTest(ExporterTestCase):
    """The shipped program with the real crm_mon and cibadmin reading a saved cluster."""

    def test_a_reused_scrape_equals_a_fresh_one(self):
        for name in ("sample-cluster", "resource-kinds", "failed-resources", "node-offline", "remote-node"):
            with self.subTest(cluster=name):
                exp = self.start(args=[flag("1h")], env={"CIB_file": os.path.join(FIXTURES, "cib", name + ".xml")})
                exp.wait_listening()
                fresh = exp.request("GET", "/metrics", timeout=20)[2]
                reused = exp.request("GET", "/metrics", timeout=20)[2]
                self.assertEqual((reused_of(fresh), reused_of(reused)), (0.0, 1.0))
                self.assertEqual(without_varying(reused), without_varying(fresh))
                exp.close()

    def test_a_change_made_with_the_cluster_tools_is_in_the_next_scrape(self):
        if not shutil.which("crm_attribute"):
            self.skipTest("no crm_attribute")
        with tempfile.TemporaryDirectory(prefix="corvane-reuse-cib-") as tmp:
            cib = shutil.copy(os.path.join(FIXTURES, "cib", "sample-cluster.xml"), tmp)
            exp = self.start(args=[flag("1h")], env={"CIB_file": cib})
            exp.wait_listening()
            exp.request("GET", "/metrics", timeout=20)
            subprocess.run(["crm_attribute", "-N", "node1", "-n", "reuse-probe", "-v", "on", "-l", "forever"],
                           env={**os.environ, "CIB_file": cib}, check=True, timeout=20, capture_output=True)
            body = exp.request("GET", "/metrics", timeout=20)[2]
            self.assertEqual(reused_of(body), 0.0)
            self.assertIn('attribute="reuse-probe"', body.decode())
            exp.close()


if __name__ == "__main__":
    unittest.main()
