"""The corosync collector on the live cluster: every family with the value the test's
corosync.conf gives, for root and for hacluster (granted by pacemakerd)."""

import unittest

from livetest import ABSENT, LiveTestCase, matching, samples

import cluster
import helpers
from fixture import NODE

FLAGS = ("two_node", "quorate", "wait_for_all", "last_man_standing", "auto_tie_breaker", "allow_downscale",
         "qdevice_registered", "qdevice_alive", "qdevice_cast_vote", "qdevice_master_wins")
SUCCESS = ("pacemaker_scrape_collector_success", frozenset({("collector", "corosync")}))
LINK_FAMILIES = ("enabled", "connected", "mtu_bytes", "up_transitions_total", "down_transitions_total",
                 "latency_average_seconds", "latency_max_seconds", "received_bytes_total", "sent_bytes_total",
                 "send_errors_total")


def expected():
    """(name, labels, value) of the one-node cluster: quorate alone, one vote, one member."""
    one = {"node_id": "1", "node": NODE}
    rows = [
        ("corosync_info", {"cluster_name": cluster.CLUSTER_NAME, "transport": "knet", "local_node_id": "1"}, 1),
        ("corosync_quorate", {}, 1),
        ("corosync_quorum_expected_votes", {}, 1),
        ("corosync_quorum_highest_expected_votes", {}, 1),
        ("corosync_quorum_total_votes", {}, 1),
        ("corosync_quorum_needed_votes", {}, 1),
        ("corosync_node_member", one, 1),
        ("corosync_node_votes", one, 1),
        ("corosync_node_reachable", one, 1),
        ("pacemaker_scrape_collector_success", {"collector": "corosync"}, 1),
    ]
    rows += [("corosync_quorum_flag", {"flag": f}, 1 if f == "quorate" else 0) for f in FLAGS]
    return rows


class LiveCorosyncTest(LiveTestCase):
    def test_every_family_for_root_and_hacluster(self):
        for run_as in (None, cluster.ACCOUNT):
            with self.subTest(run_as=run_as):
                scraped = self.scrape(self.start_exporter(run_as=run_as))
                self.assertSamples(scraped, [(n, labels, v) for n, labels, v in expected()])
                # Exactly these samples: no other node, flag or info.
                for name in ("corosync_info", "corosync_quorum_flag", "corosync_node_member"):
                    self.assertEqual(len(matching(scraped, name, {})), len(
                        [r for r in expected() if r[0] == name]), name)
                # The ring id's sequence: a positive integer.
                seq = matching(scraped, "corosync_ring_sequence", {})
                self.assertEqual(len(seq), 1)
                self.assertGreater(next(iter(seq.values())), 0)
                # One node: no link to another.
                self.assertSamples(scraped, [("corosync_link_" + f, {}, ABSENT) for f in LINK_FAMILIES])

    def test_simultaneous_scrapes_each_read_corosync(self):
        # Two Prometheus servers scraping at the same moment: the second waits for the read the
        # first one started and gets its facts, instead of being refused as if Corosync hung.
        exp = self.start_exporter()
        want = {k: v for k, v in self.scrape(exp).items() if k[0].startswith("corosync_")}
        self.assertTrue(want)
        short = 0
        for _ in range(50):
            for r in helpers.together(exp, "/metrics", 2):
                self.assertIsInstance(r, tuple, r)
                self.assertEqual(r[0], 200)
                got = samples(r[2])
                series = {k for k in got if k[0].startswith("corosync_")}
                if got.get(SUCCESS) != 1 or series != set(want):
                    short += 1
        helpers.report("50 simultaneous pairs on Corosync", scrapes_short=short)
        self.assertEqual(short, 0, "of 100 scrapes, %d failed or lacked corosync_ series" % short)


if __name__ == "__main__":
    unittest.main()
