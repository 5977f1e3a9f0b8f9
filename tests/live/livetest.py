"""What the live tests share: the cluster the test run started (or one started by hand
with cluster.py), the built corvane reading it with no CIB_file, and its scrapes as
samples."""

import os
import sys
import unittest

from prometheus_client.parser import text_string_to_metric_families

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import cluster  # noqa: E402
import helpers  # noqa: E402
import processes  # noqa: E402

DUMMY = "ocf:pacemaker:Dummy"
STATEFUL = "ocf:pacemaker:Stateful"

# Samples that change from one scrape to the next, and the CIB's change time, which every
# change to the cluster moves.
VOLATILE = {"pacemaker_scrape_collector_duration_seconds", "pacemaker_last_update_time_seconds",
            "pacemaker_last_change_time_seconds"}
# Corosync's protocol counters move with every message, and a schedule miss can come whenever
# the machine is busy; the exporter's own process figures move with every scrape.
VOLATILE_PREFIXES = ("corosync_srp_", "corosync_schedule_miss", "process_")


def not_ready():
    """Why the live cluster cannot be used, or None."""
    path = cluster.state_file()
    how = ("ctest starts it in its live_cluster_start test; by hand: python3 tests/live/cluster.py start "
           "(CORVANE_LIVE_STATE names the state file)")
    if not os.path.exists(path):
        return "no live cluster is recorded in %s: %s" % (path, how)
    state = cluster.load(path)
    if not state.get("ready"):
        return "the live cluster recorded in %s never finished starting: %s" % (path, how)
    for name in ("corosync", "pacemakerd"):
        if not processes.running(state[name]):
            return "%s of the live cluster recorded in %s is not running" % (name, path)
    return None


def samples(body):
    """{(name, frozenset of label pairs): value} of a text exposition."""
    out = {}
    for fam in text_string_to_metric_families(body.decode()):
        for s in fam.samples:
            out[(s.name, frozenset(s.labels.items()))] = s.value
    return out


def steady(scraped):
    """A scrape without the samples that move by themselves."""
    return {k: v for k, v in scraped.items() if k[0] not in VOLATILE and not k[0].startswith(VOLATILE_PREFIXES)}


def matching(scraped, name, labels):
    """{label pairs: value} of the samples of name that carry every given label."""
    want = set(labels.items())
    return {k[1]: v for k, v in scraped.items() if k[0] == name and want <= k[1]}


class LiveTestCase(unittest.TestCase):
    """Fails (never skips) when the built program or the live cluster is missing."""

    @classmethod
    def setUpClass(cls):
        if not helpers.BIN or not os.path.exists(helpers.BIN):
            raise AssertionError("CORVANE_BIN does not name the built corvane (%r)" % helpers.BIN)
        reason = not_ready()
        if reason:
            raise AssertionError(reason)

    def start_exporter(self, run_as=None, args=()):
        """corvane on the live cluster, listening; stopped when the test ends."""
        exp = helpers.Exporter(args=args, env={"CIB_file": None}, log_lines=["level: info"], run_as=run_as,
                               corosync=True)
        self.addCleanup(exp.close)
        exp.wait_listening()
        return exp

    def scrape(self, exp):
        status, _, body = exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(status, 200, body[:2000])
        return samples(body)

    def assertSamples(self, scraped, checks):
        """checks: (name, labels, value): every sample of name carrying those labels has the
        value, and there is one; ABSENT: there is none; a function: there is one and the
        function holds for every value."""
        for name, labels, value in checks:
            found = matching(scraped, name, labels)
            with self.subTest(metric=name, labels=labels):
                if value is ABSENT:
                    self.assertEqual(found, {})
                elif callable(value):
                    self.assertTrue(found, "no sample")
                    self.assertTrue(all(value(v) for v in found.values()), found)
                else:
                    self.assertTrue(found, "no sample")
                    self.assertEqual(set(found.values()), {value}, found)


ABSENT = object()

# Every crm_mon section, those off by default (operations) too.
EVERY_SECTION = ("--collector.crm_mon.sections=" + ",".join(helpers.CRM_MON_SECTIONS),)
