"""Node health under a node-health strategy and a pending start (node_states.py) show in the
next scrape, and go when the cluster is back as it was."""

import unittest

import node_states
from fixture import NODE
from livetest import ABSENT, LiveTestCase, matching


def health(current):
    return [("pacemaker_node_health", {"name": NODE, "health": h}, 1 if h == current else 0)
            for h in ("green", "yellow", "red")]


class LiveNodeStatesTest(LiveTestCase):
    def test_health_follows_the_health_attribute_and_returns_to_green(self):
        exp = self.start_exporter()
        self.assertSamples(self.scrape(exp), health("green") + [
            ("pacemaker_node_feature_set_info", {"name": NODE}, 1),
            ("pacemaker_dc_mixed_version", {}, 0)])
        for colour in ("yellow", "red"):
            with self.subTest(colour), node_states.health(colour):
                self.assertSamples(self.scrape(exp), health(colour))
        self.assertSamples(self.scrape(exp), health("green"))

    def test_a_pending_start_shows_while_it_runs(self):
        exp = self.start_exporter()
        slow = {"id": node_states.SLOW_RESOURCE}
        pending = ("pacemaker_resource_pending_action", dict(slow, node_name=NODE, action="start"))
        with node_states.slow_dummy():
            # Scrapes while the start (SLOW_SLEEP seconds) is still pending, until one shows it.
            seen = False
            for _ in range(100):  # the role leaves Starting within the start's timeout
                if seen or node_states.slow_role(node_states.status_document()) != "Starting":
                    break
                seen = bool(matching(self.scrape(exp), *pending))
            self.assertTrue(seen, "no scrape showed the pending start while it ran")
        self.assertSamples(self.scrape(exp), [("pacemaker_resource_pending_action", slow, ABSENT)])


if __name__ == "__main__":
    unittest.main()
