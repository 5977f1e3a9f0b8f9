"""Status reuse beside a real Corosync membership (corosync_pair.py): the stand-in build, with its
crm_mon and cibadmin stand-ins counting their runs and the CIB's version held still, runs in node
A's namespace. Node B leaving and coming back each force a fresh crm_mon run; an idle membership
reuses the status."""

import os
import tempfile
import unittest

from corosync_pair import Pair  # puts the e2e helpers on the path
from livetest import matching

import helpers

SETTLE = 30
VERSION = '<cib admin_epoch="0" epoch="9" num_updates="1" have-quorum="1" dc-uuid="1"/>\n'


def lines_in(path):
    try:
        with open(path) as f:
            return len(f.readlines())
    except FileNotFoundError:
        return 0


def one(scraped, name, **labels):
    found = matching(scraped, name, labels)
    if len(found) != 1:
        raise AssertionError("%s%s: %r" % (name, labels, found))
    return next(iter(found.values()))


class CorosyncPairReuseTest(unittest.TestCase):
    def setUp(self):
        if not helpers.STANDIN_BIN or not os.path.exists(helpers.STANDIN_BIN):
            self.skipTest("CORVANE_STANDIN_BIN is not set")
        tmp = tempfile.TemporaryDirectory(prefix="corvane-pair-reuse-")
        self.addCleanup(tmp.cleanup)
        self.status_runs = os.path.join(tmp.name, "status-runs")
        self.version_runs = os.path.join(tmp.name, "version-runs")
        version = os.path.join(tmp.name, "version.xml")
        with open(version, "w") as f:
            f.write(VERSION)
        self.env = {"STANDIN_COUNT": self.status_runs, "STANDIN_CIB_COUNT": self.version_runs,
                    "STANDIN_CIB_VERSION": version}

    def wait_scrape(self, exp, predicate, what):
        last = {}

        def probe():
            last["s"] = exp.scrape()
            try:
                return predicate(last["s"])
            except AssertionError:  # a family not there yet
                return False

        if not helpers.wait_until(probe, SETTLE):
            self.fail("%s: not within %ss" % (what, SETTLE))
        return last["s"]

    def settled(self, exp, member, what):
        """Scrapes until node B's membership is `member` and then until a scrape reuses the status
        (the ring count and the CIB's version both stand); returns crm_mon's runs by then."""
        self.wait_scrape(exp, lambda s: one(s, "corosync_node_member", node_id="2") == member, what)
        self.wait_scrape(exp, lambda s: one(s, "pacemaker_status_reused") == 1, what + ", then reused")
        return lines_in(self.status_runs)

    def test_a_membership_change_forces_a_run_while_the_cib_stands_still(self):
        with Pair() as pair:
            a = pair.exporter(0, binary=helpers.STANDIN_BIN, env=self.env,
                              args=["--collector.crm_mon.reuse-status-max-age=1h"])
            a.wait_listening()
            joined = self.settled(a, 1, "node B joined")

            # Idle: the status is reused, scrape after scrape.
            for _ in range(3):
                self.assertEqual(one(a.scrape(), "pacemaker_status_reused"), 1)
            self.assertEqual(lines_in(self.status_runs), joined)

            pair.link(1, up=False)
            left = self.settled(a, 0, "node B left")
            self.assertGreater(left, joined)

            pair.link(1, up=True)
            back = self.settled(a, 1, "node B back")
            self.assertGreater(back, left)

            # Every scrape asked for the version, which never moved: the membership forced the runs.
            self.assertGreaterEqual(lines_in(self.version_runs), back + 3)


if __name__ == "__main__":
    unittest.main()
