"""Status reuse on the live cluster: an idle cluster is read once, every change made with
Pacemaker's tools is in the next scrape, and what the CIB does not carry (a fencing action,
a fail count that expires) is at most the maximum age old."""

import time
import unittest

from livetest import LiveTestCase, matching, steady

import changes
import fence_devices
import fixture
import helpers
from changes_test import CASES
from fixture import NODE
from tools import status_document, tool, wait_for, wait_settled

SUCCESS = ("pacemaker_scrape_collector_success", frozenset({("collector", "crm_mon")}))
REUSED = ("pacemaker_status_reused", frozenset())
AGE = ("pacemaker_status_age_seconds", frozenset())
RUN_LINE = "Executing crm_mon command"
ACCOUNT = ("hacluster", "haclient")


def without_reuse(scraped):
    return {k: v for k, v in steady(scraped).items() if k not in (REUSED, AGE)}


class LiveStatusReuseTest(LiveTestCase):
    def start_reusing(self, max_age, run_as=None):
        exp = helpers.Exporter(args=["--collector.crm_mon.reuse-status-max-age=" + max_age], env={"CIB_file": None},
                               log_lines=["level: debug"], run_as=run_as, corosync=True)
        self.addCleanup(exp.close)
        exp.wait_listening()
        return exp

    def runs(self, exp):
        return exp.log_file().count(RUN_LINE)

    def test_an_idle_cluster_is_read_once_by_the_packaged_account(self):
        exp = self.start_reusing("1h", run_as=ACCOUNT)
        scrapes = [self.scrape(exp) for _ in range(10)]
        self.assertEqual(self.runs(exp), 1, exp.log_file())
        self.assertEqual([s[REUSED] for s in scrapes], [0] + [1] * 9)
        self.assertEqual({frozenset(without_reuse(s).items()) for s in scrapes},
                         {frozenset(without_reuse(scrapes[0]).items())})

    def test_each_change_is_in_the_next_scrape(self):
        exp = self.start_reusing("1h")
        before = without_reuse(self.scrape(exp))
        node_attribute = ("node attribute", lambda: _node_attribute("reuse-probe", "7"),
                          [("pacemaker_node_attribute", {"name": NODE, "attribute": "reuse-probe", "value": "7"}, 1)])
        for name, change, during in [c for c in CASES if c[0] in ("failure", "standby", "ban")] + [node_attribute]:
            with self.subTest(change=name):
                self.scrape(exp)  # the status now kept
                with change():
                    scraped = self.scrape(exp)
                    self.assertEqual(scraped[REUSED], 0)
                    self.assertSamples(scraped, during)
                self.assertEqual(without_reuse(self.scrape(exp)), before)

    def test_what_the_cib_does_not_carry_is_at_most_the_maximum_age_old(self):
        max_age = 3.0
        with fence_devices.installed():
            exp = self.start_reusing("%gs" % max_age)
            self.scrape(exp)
            fence_devices.reboot("ghost1")
            # Until the status is older than the maximum age it may be the one read before the
            # action; the first run after it shows the action. Bounded: the age passes.
            for _ in range(int(max_age / 0.2) + 20):
                scraped = self.scrape(exp)
                self.assertLess(scraped[AGE], max_age)
                if scraped[REUSED] == 0:
                    break
                time.sleep(0.2)
            self.assertEqual(scraped[REUSED], 0)
            self.assertEqual(set(matching(scraped, "pacemaker_fence_events",
                                          {"target": "ghost1", "status": "success"}).values()), {1})

    def test_an_expired_fail_count_is_at_most_the_maximum_age_old(self):
        max_age = 3.0
        tool("crm_resource", "--resource", "dummy1", "--meta", "--set-parameter", "failure-timeout",
             "--parameter-value", "2s")
        self.addCleanup(_without_failure_timeout, "dummy1")
        exp = self.start_reusing("%gs" % max_age)
        self.scrape(exp)
        tool("crm_resource", "--fail", "--resource", "dummy1", "--node", NODE)
        # The failure expires by time alone; crm_mon stops counting it once it has.
        wait_for("the failure of dummy1 to expire",
                 lambda: (doc := status_document()) is not None and not _fail_count(doc, "dummy1")
                 and doc.find("summary/current_dc") is not None, 60, interval=0.2)
        for _ in range(int(max_age / 0.2) + 20):
            scraped = self.scrape(exp)
            self.assertLess(scraped[AGE], max_age)
            if scraped[REUSED] == 0:
                break
            time.sleep(0.2)
        self.assertEqual(scraped[REUSED], 0)
        # Expired: no sample, or one of 0.
        self.assertEqual(set(matching(scraped, "pacemaker_resource_failcount", {"resource": "dummy1"}).values()) - {0},
                         set())

    def test_with_the_cib_manager_stopped_every_scrape_fails_as_without_reuse(self):
        exp = self.start_reusing("1h")
        before = without_reuse(self.scrape(exp))
        with changes.pacemaker_stopped():
            for _ in range(2):
                during = self.scrape(exp)
                self.assertEqual(during[SUCCESS], 0)
                self.assertNotIn(REUSED, during)
            self.assertEqual(exp.log_file().count("Querying the CIB version failed"), 1, exp.log_file())
        self.assertEqual(without_reuse(self.scrape(exp)), before)

    def test_an_account_the_cib_manager_refuses_falls_back_to_a_run(self):
        exp = self.start_reusing("1h", run_as=("nobody", "nogroup"))
        runs = self.runs(exp)
        scraped = self.scrape(exp)
        self.assertIn("Querying the CIB version failed", exp.log_file())
        self.assertEqual(self.runs(exp), runs + 1, exp.log_file())
        self.assertEqual(scraped[SUCCESS], 0)


def _fail_count(doc, rid):
    return any(int(h.get("fail-count", "0") or 0) > 0
               for h in doc.iterfind("node_history/node/resource_history[@id='%s']" % rid))


def _without_failure_timeout(rid):
    tool("crm_resource", "--cleanup", "--resource", rid, "--node", NODE, check=False)
    tool("crm_resource", "--resource", rid, "--meta", "--delete-parameter", "failure-timeout", check=False)
    wait_settled("the fixture back after the expired failure", fixture.settled)


def _node_attribute(name, value):
    """A permanent node attribute set with crm_attribute, deleted afterwards."""
    return changes._change(
        "node attribute " + name,
        lambda: tool("crm_attribute", "--node", NODE, "--name", name, "--update", value),
        lambda doc: doc.find("node_attributes/node/attribute[@name='%s']" % name) is not None,
        lambda: tool("crm_attribute", "--node", NODE, "--name", name, "--delete"),
        lambda doc: doc.find("node_attributes/node/attribute[@name='%s']" % name) is None)


if __name__ == "__main__":
    unittest.main()
