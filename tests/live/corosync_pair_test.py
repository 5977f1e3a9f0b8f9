"""Two Corosync nodes in namespaces of their own (corosync_pair.py): what corvane shows of the
membership and the knet link while the link goes down and comes back, how it fares as
hacluster before and after the group is granted (also across a restart of Corosync), with
Corosync stopped and started again, and with Corosync stopped by SIGSTOP; and what says why a
membership changed: the timeouts in force, and the schedule miss a SIGSTOP longer than the
token leaves, against Corosync's own log line of it."""

import re
import signal
import time
import unittest

from corosync_pair import NODES, Pair  # puts the e2e helpers on the path
from livetest import matching, samples

import cluster
import helpers

SETTLE = 30
SUCCESS = ("pacemaker_scrape_collector_success", frozenset({("collector", "corosync")}))
CRM_MON = ("pacemaker_scrape_collector_success", frozenset({("collector", "crm_mon")}))


def value(scraped, name, **labels):
    found = matching(scraped, name, labels)
    if len(found) != 1:
        raise AssertionError("%s%s: %r" % (name, labels, found))
    return next(iter(found.values()))


def peer(scraped, name, node_id):
    return value(scraped, name, node_id=str(node_id))


# Corosync's warning when its main process was not scheduled in time: the miss's time (ms since
# the epoch) and its delay, as it keeps them in stats.schedmiss.
SCHEDULE_MISS = re.compile(r"Corosync main process was not scheduled \(@(\d+)\) for ([0-9.]+) ms")
MISSES = "corosync_schedule_misses_total"


class CorosyncPairTest(unittest.TestCase):
    def wait_scrape(self, exp, predicate, what):
        """The first scrape for which predicate holds; fails after SETTLE seconds."""
        last = {}

        def probe():
            last["s"] = exp.scrape()
            try:
                return predicate(last["s"])
            except AssertionError:
                return False

        if not helpers.wait_until(probe, SETTLE):
            self.fail("%s: not within %ss; last scrape: %r" % (what, SETTLE, sorted(
                (k, v) for k, v in last.get("s", {}).items() if k[0].startswith("corosync_"))))
        return last["s"]

    def test_membership_link_permissions_restart_and_sigstop(self):
        with Pair() as pair:
            # As hacluster, Corosync alone refuses the libraries until the group is granted.
            a = pair.exporter(0, run_as=cluster.ACCOUNT)
            a.wait_listening()
            b = pair.exporter(1)
            b.wait_listening()
            refused = a.scrape()
            self.assertEqual(refused[SUCCESS], 0)
            self.assertEqual(refused[CRM_MON], 1)
            self.assertFalse(matching(refused, "corosync_info", {}))
            self.assertTrue(a.stdout.wait_for("CS_ERR_ACCESS", 5), a.stdout.text())
            self.assertIn("uidgid { gid: <group> }", a.stdout.text())

            pair.grant(0)

            def joined(s):
                return (s[SUCCESS] == 1 and peer(s, "corosync_node_member", 2) == 1 and
                        peer(s, "corosync_link_connected", 2) == 1)

            up_a = self.wait_scrape(a, joined, "node A sees node B")
            self.wait_scrape(b, lambda s: peer(s, "corosync_node_member", 1) == 1 and
                             peer(s, "corosync_link_connected", 1) == 1, "node B sees node A")
            self.assertEqual(value(up_a, "corosync_info", cluster_name="corvane-pair", local_node_id="1"), 1)
            self.assertEqual(peer(up_a, "corosync_node_member", 1), 1)
            self.assertEqual(value(up_a, "corosync_quorum_total_votes"), 2)
            self.assertEqual(value(up_a, "corosync_quorum_flag", flag="two_node"), 1)
            self.assertEqual(matching(up_a, "corosync_node_votes", {"node": NODES[1]}),
                             {frozenset({("node_id", "2"), ("node", NODES[1])}): 1})
            downs = peer(up_a, "corosync_link_down_transitions_total", 2)
            ring = value(up_a, "corosync_ring_sequence")

            # The link fails: B leaves A's membership; two_node keeps A quorate on its own vote.
            pair.link(1, up=False)
            down = self.wait_scrape(a, lambda s: peer(s, "corosync_link_connected", 2) == 0 and
                                    peer(s, "corosync_node_member", 2) == 0, "the link down")
            self.assertEqual(peer(down, "corosync_link_down_transitions_total", 2), downs + 1)
            self.assertEqual(peer(down, "corosync_node_reachable", 2), 0)
            self.assertEqual(value(down, "corosync_quorum_total_votes"), 1)
            self.assertEqual(value(down, "corosync_quorum_expected_votes"), 2)
            self.assertEqual(value(down, "corosync_quorate"), 1)
            self.assertGreater(value(down, "corosync_ring_sequence"), ring)

            pair.link(1, up=True)
            self.wait_scrape(a, joined, "the link back")

            # Corosync restarted under the exporter running as hacluster: the grant is gone with
            # the old process, and samples come back once it is given again.
            pair.stop(0)
            pair.start(0)
            self.assertEqual(a.scrape()[SUCCESS], 0)
            pair.grant(0)
            self.wait_scrape(a, joined, "samples as hacluster after a restart and a new grant")

            # Corosync stopped under a running exporter (node B's, root's), then started again.
            def joined_b(s):
                return (s[SUCCESS] == 1 and peer(s, "corosync_node_member", 1) == 1 and
                        peer(s, "corosync_link_connected", 1) == 1)

            pair.stop(1)
            stopped = b.scrape()
            self.assertEqual((stopped[SUCCESS], stopped[CRM_MON]), (0, 1))
            pair.start(1)
            self.wait_scrape(b, joined_b, "samples after the restart")

            # SIGSTOP: the scrape gives up at its deadline; a scrape behind it fails at once.
            threads = helpers.thread_count(b.pid)
            pair.signal(1, signal.SIGSTOP)
            try:
                status, _, body = b.request("GET", "/metrics", headers={"X-Prometheus-Scrape-Timeout-Seconds": "2"},
                                            timeout=20)
                self.assertEqual(status, 200)
                stuck = b.scrape()
                for s in (samples(body), stuck):
                    self.assertEqual((s[SUCCESS], s[CRM_MON]), (0, 1))
            finally:
                pair.signal(1, signal.SIGCONT)
            self.wait_scrape(b, joined_b, "samples after SIGCONT")
            # The one worker: no thread piled up behind the stuck read (an idle
            # request worker may have ended meanwhile, so fewer is fine).
            self.assertLessEqual(helpers.thread_count(b.pid), threads)

            self.check_timeouts(pair, 1, b.scrape())
            self.check_schedule_miss(pair, 1, b, joined_b)

    def check_timeouts(self, pair, i, scraped):
        """The token and consensus timeouts equal what corosync-cmapctl reads in force."""
        for key, family in (("token", "corosync_totem_token_timeout_seconds"),
                            ("consensus", "corosync_totem_consensus_timeout_seconds")):
            out = pair.in_node(i, "corosync-cmapctl", "-g", "runtime.config.totem." + key).stdout
            ms = int(out.rsplit("=", 1)[1])
            self.assertEqual(value(scraped, family), ms / 1000, out)

    def check_schedule_miss(self, pair, i, exp, joined):
        """Node i stopped for twice its token: on resuming, Corosync logs a schedule miss, and the
        next scrapes show that miss once (the earlier SIGSTOP left one before it in the ring)."""
        before = self.wait_scrape(exp, joined, "samples before the stop")
        seen = matching(before, MISSES, {})
        seen = next(iter(seen.values())) if seen else 0
        logged = len(SCHEDULE_MISS.findall(pair.log(i)))
        token = value(before, "corosync_totem_token_timeout_seconds")
        pair.signal(i, signal.SIGSTOP)
        try:
            # Stopped for at least this long: the condition itself, not a wait for something.
            time.sleep(2 * token)
        finally:
            pair.signal(i, signal.SIGCONT)
        if not helpers.wait_until(lambda: len(SCHEDULE_MISS.findall(pair.log(i))) > logged, SETTLE):
            self.fail("Corosync logged no schedule miss: %s" % pair.log(i)[-2000:])
        after = self.wait_scrape(exp, lambda s: joined(s) and value(s, MISSES) > seen, "the schedule miss")
        lines = SCHEDULE_MISS.findall(pair.log(i))
        stamp, delay_ms = lines[-1]
        self.assertEqual(value(after, MISSES) - seen, len(lines) - logged, lines)
        self.assertEqual(round(value(after, "corosync_schedule_miss_last_timestamp_seconds") * 1000), int(stamp))
        self.assertLessEqual(abs(value(after, "corosync_schedule_miss_last_delay_seconds") * 1000 - float(delay_ms)),
                             1.0, lines[-1])
        self.assertGreater(float(delay_ms), token * 1000)
        # Seen again by later scrapes, the miss is not counted again.
        self.assertEqual(value(exp.scrape(), MISSES), value(after, MISSES))


if __name__ == "__main__":
    unittest.main()
