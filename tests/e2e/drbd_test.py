"""The drbd collector end to end: the real program on a node that looks as if DRBD were loaded
(drbd.py), the stand-in drbdsetup printing recorded outputs, and a node without DRBD."""

import os
import shutil
import tempfile
import threading
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

import drbd
import helpers
from helpers import ExporterTestCase, children, wait_until


def drbd_lines(body):
    """The drbd_ sample lines of an exposition, sorted."""
    return sorted(line for line in body.decode().splitlines() if line.startswith("drbd_"))


def success(body, collector):
    for family in text_string_to_metric_families(body.decode()):
        for s in family.samples:
            if s.name == "pacemaker_scrape_collector_success" and s.labels["collector"] == collector:
                return s.value
    return None


class DrbdTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        self.tmp = tempfile.TemporaryDirectory(prefix="corvane-drbd-")
        self.addCleanup(self.tmp.cleanup)
        self.counter = os.path.join(self.tmp.name, "runs")

    def runs(self):
        try:
            with open(self.counter) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def start_loaded(self, fixture, hang=False, config=(), env=None):
        if not drbd.namespaces_usable():
            self.skipTest("cannot make a private mount namespace (needs root)")
        version = "8.4.11" if fixture.startswith("drbd84") else drbd.VERSION
        exp = self.start(binary=drbd.module_loaded_binary(self.tmp.name, version=version),
                         config_lines=drbd.config_lines(config),
                         env={**drbd.standin_env(fixture, self.counter, hang), **(env or {})})
        exp.wait_listening()
        return exp

    def scrape(self, exp):
        status, _, body = exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(status, 200)
        return body

    def test_every_sample_of_each_recorded_output(self):
        for name in ("drbd84-healthy", "drbd9-two-peers", "drbd9-resync", "drbd9-standalone", "drbd9-diskless",
                     "drbd9-unknown-state"):
            with self.subTest(fixture=name):
                exp = self.start_loaded(name + ".txt")
                body = self.scrape(exp)
                with open(os.path.join(helpers.FIXTURES, "expected", "drbd", name + ".txt")) as f:
                    want = sorted(f.read().splitlines())
                self.assertEqual(drbd_lines(body), want)
                self.assertEqual(success(body, "drbd"), 1)
                self.assertEqual(success(body, "crm_mon"), 1)
                self.assertEqual(len(self.runs()), 1)
                exp.close()
                os.unlink(self.counter)

    def test_bad_output_fails_whole(self):
        for name in ("drbd9-truncated.txt", "garbage.txt"):
            with self.subTest(fixture=name):
                exp = self.start_loaded(name)
                body = self.scrape(exp)
                self.assertEqual(drbd_lines(body), [])
                self.assertEqual(success(body, "drbd"), 0)
                self.assertEqual(success(body, "crm_mon"), 1)
                self.assertIn("couldn't decode DRBD information", exp.log_file())
                exp.close()

    def test_without_the_module_nothing_runs(self):
        if os.path.exists("/sys/module/drbd"):
            self.skipTest("this machine has DRBD loaded")
        exp = self.start(config_lines=drbd.config_lines(),
                         env=drbd.standin_env("drbd9-two-peers.txt", self.counter))
        exp.wait_listening()
        for _ in range(2):
            body = self.scrape(exp)
            self.assertEqual(drbd_lines(body), [])
            self.assertEqual(success(body, "drbd"), 1)
        self.assertEqual(self.runs(), [])
        self.assertNotIn("drbd collector failed", exp.log_file())

    def test_section_left_out_leaves_the_collector_out(self):
        exp = self.start_loaded("drbd9-two-peers.txt", config=["exposed_sections: [nodes]"])
        body = self.scrape(exp)
        self.assertEqual(drbd_lines(body), [])
        self.assertIsNone(success(body, "drbd"))
        self.assertEqual(self.runs(), [])

    def test_a_failing_tool_is_logged_when_that_begins_and_when_it_ends(self):
        if not drbd.namespaces_usable():
            self.skipTest("cannot make a private mount namespace (needs root)")
        # The stand-in prints this file, which is missing at first: every run fails.
        output = os.path.join(self.tmp.name, "events2.txt")
        env = drbd.standin_env("drbd9-two-peers.txt", self.counter)
        env["DRBD_STANDIN_OUTPUT"] = output
        exp = self.start(binary=drbd.module_loaded_binary(self.tmp.name, version=drbd.VERSION),
                         config_lines=drbd.config_lines(), env=env)
        exp.wait_listening()
        for _ in range(20):
            body = self.scrape(exp)
            self.assertEqual(success(body, "drbd"), 0)
            self.assertEqual(drbd_lines(body), [])
        shutil.copy(os.path.join(helpers.FIXTURES, "drbd", "drbd9-two-peers.txt"), output)
        for _ in range(20):
            self.assertEqual(success(self.scrape(exp), "drbd"), 1)
        self.assertEqual(len(self.runs()), 40)
        logged = [l for l in exp.log_file().splitlines()
                  if "drbd collector" in l and not l.startswith("[DEBUG]")]
        self.assertEqual(len(logged), 2, logged)
        self.assertTrue(logged[0].startswith("[ERROR]"), logged[0])
        self.assertIn("The drbd collector fails (logged again once it works): couldn't get DRBD information: "
                      "drbdsetup execution failed: exit status 1: cat: ", logged[0])
        self.assertTrue(logged[1].startswith("[INFO]"), logged[1])
        self.assertIn("The drbd collector works again", logged[1])

    def test_hanging_tool_is_answered_at_the_deadline_and_killed(self):
        exp = self.start_loaded("drbd9-two-peers.txt", hang=True, config=["crm_mon_timeout: 2s"])
        body = self.scrape(exp)
        self.assertEqual(success(body, "drbd"), 0)
        self.assertEqual(success(body, "crm_mon"), 1)
        self.assertEqual(drbd_lines(body), [])
        self.assertEqual(len(self.runs()), 1)
        self.assertIn("context deadline exceeded", exp.log_file())
        # The stand-in's sleep is killed and reaped, not left behind.
        self.assertTrue(wait_until(lambda: not children(exp.pid), 10), children(exp.pid))

    def test_a_hung_run_that_overlapping_scrapes_join_is_killed_and_the_next_runs_anew(self):
        # Two scrapers a second apart, each scraping every two seconds with two seconds to answer:
        # there is always a scrape waiting for the one run, so only the run's own limit ends it.
        exp = self.start_loaded("drbd9-two-peers.txt", config=["crm_mon_timeout: 4s"],
                                env={"DRBD_STANDIN_HANG_ONCE": os.path.join(self.tmp.name, "hung")})
        with open(os.path.join(helpers.FIXTURES, "expected", "drbd", "drbd9-two-peers.txt")) as f:
            want = sorted(f.read().splitlines())
        outcomes = {0: [], 1: []}
        begin = time.monotonic()

        def scraper(n):
            for i in range(5):
                # The schedule of the scenario, not something the test measures.
                time.sleep(max(0.0, begin + n + 2 * i - time.monotonic()))
                status, _, body = exp.request("GET", "/metrics", timeout=30,
                                              headers={"X-Prometheus-Scrape-Timeout-Seconds": "2"})
                outcomes[n].append((status, success(body, "drbd"), drbd_lines(body) == want))

        scrapers = [threading.Thread(target=scraper, args=(n,), daemon=True) for n in (0, 1)]
        for t in scrapers:
            t.start()
        for t in scrapers:
            t.join(60)
        self.assertEqual([len(o) for o in outcomes.values()], [5, 5], outcomes)
        self.assertTrue(all(status == 200 for o in outcomes.values() for status, _, _ in o), outcomes)
        # The first scrape meets the hung run; the last ones are answered by runs of their own.
        self.assertEqual(outcomes[0][0][1], 0, outcomes)
        for o in outcomes.values():
            self.assertEqual(o[-1][1:], (1, True), outcomes)
        self.assertGreaterEqual(len(self.runs()), 2)
        helpers.report("hung run joined by two scrapers", runs=len(self.runs()),
                       failed=sum(1 for o in outcomes.values() for _, ok, _ in o if ok != 1))


if __name__ == "__main__":
    unittest.main()
