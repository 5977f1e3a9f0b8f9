"""Fencing of ghost targets on the live cluster (fence_devices.py) shows in the next scrape with
its values and times, and a cleanup of the history removes every fence series."""

import math
import time
import unittest

import fence_devices
from fixture import NODE
from livetest import ABSENT, LiveTestCase

FENCE_FAMILIES = ("pacemaker_fence_last_success_timestamp_seconds", "pacemaker_fence_last_failure_timestamp_seconds",
                  "pacemaker_fence_pending_actions", "pacemaker_fence_events", "pacemaker_fence_last_event_info")


def of(target, action="reboot", **more):
    return dict(target=target, action=action, **more)


def within(began, ended):
    """The tool prints whole seconds."""
    return lambda v: math.floor(began) <= v <= math.ceil(ended)




class LiveFenceTest(LiveTestCase):
    def timed(self, action):
        began = time.time()
        action()
        return within(began, time.time())

    def events(self, target, action, success, failed, pending):
        return [("pacemaker_fence_events", of(target, action, status="success"), success),
                ("pacemaker_fence_events", of(target, action, status="failed"), failed),
                ("pacemaker_fence_events", of(target, action, status="pending"), pending),
                ("pacemaker_fence_pending_actions", of(target, action), pending)]

    def test_each_fencing_action_shows_and_a_cleanup_removes_them(self):
        exp = self.start_exporter()
        with fence_devices.installed():
            scraped = self.scrape(exp)
            self.assertSamples(scraped, [("pacemaker_cluster_fencing_timeout_seconds", {}, 60),
                                         ("pacemaker_cluster_no_quorum_policy", {"policy": "stop"}, 1),
                                         ("pacemaker_cluster_no_quorum_policy", {"policy": "fence"}, 0),
                                         ("pacemaker_cluster_stop_all_resources", {}, 0),
                                         ("pacemaker_stonith_enabled", {}, 1)]
                               + [(name, {}, ABSENT) for name in FENCE_FAMILIES])

            with self.subTest("a successful reboot"):
                when = self.timed(lambda: fence_devices.reboot("ghost1"))
                self.assertSamples(self.scrape(exp), [
                    ("pacemaker_fence_last_success_timestamp_seconds", of("ghost1"), when),
                    ("pacemaker_fence_last_failure_timestamp_seconds", of("ghost1"), ABSENT),
                    ("pacemaker_fence_last_event_info",
                     of("ghost1", status="success", delegate=NODE, origin=NODE, exit_reason=""), 1),
                ] + self.events("ghost1", "reboot", 1, 0, 0))

            with self.subTest("a failing reboot"):
                when = self.timed(lambda: fence_devices.reboot("ghost2", expect_ok=False))
                self.assertSamples(self.scrape(exp), [
                    ("pacemaker_fence_last_failure_timestamp_seconds", of("ghost2"), when),
                    ("pacemaker_fence_last_success_timestamp_seconds", of("ghost2"), ABSENT),
                    ("pacemaker_fence_last_event_info",
                     of("ghost2", status="failed", delegate=NODE, origin=NODE,
                        exit_reason="Fence agent did not complete within 3s"), 1),
                ] + self.events("ghost2", "reboot", 0, 1, 0))

            with self.subTest("a pending reboot, scraped while it runs"):
                began = time.time()
                with fence_devices.pending_reboot("ghost4"):
                    self.assertSamples(self.scrape(exp), [
                        ("pacemaker_fence_last_event_info",
                         of("ghost4", status="pending", delegate="", origin=NODE, exit_reason=""), 1),
                        ("pacemaker_fence_last_success_timestamp_seconds", of("ghost4"), ABSENT),
                    ] + self.events("ghost4", "reboot", 0, 0, 1))
                self.assertSamples(self.scrape(exp), [
                    ("pacemaker_fence_last_success_timestamp_seconds", of("ghost4"),
                     lambda v: within(began, time.time())(v) and v >= began + fence_devices.SLOW_DELAY - 1),
                    ("pacemaker_fence_last_event_info", of("ghost4", status="success", delegate=NODE), 1),
                ] + self.events("ghost4", "reboot", 1, 0, 0))

            with self.subTest("a manual confirmation"):
                when = self.timed(lambda: fence_devices.confirm("ghost3"))
                self.assertSamples(self.scrape(exp), [
                    ("pacemaker_fence_last_success_timestamp_seconds", of("ghost3", "off"), when),
                    ("pacemaker_fence_last_event_info",
                     of("ghost3", "off", status="success", delegate="a human", origin=NODE), 1),
                ] + self.events("ghost3", "off", 1, 0, 0))

            with self.subTest("a cleanup"):
                # The other targets are still there until now.
                scraped = self.scrape(exp)
                self.assertEqual({dict(k[1])["target"] for k in scraped if k[0] == "pacemaker_fence_last_event_info"},
                                 {"ghost1", "ghost2", "ghost3", "ghost4"})
                fence_devices.history_cleaned()
                self.assertSamples(self.scrape(exp), [(name, {}, ABSENT) for name in FENCE_FAMILIES])


if __name__ == "__main__":
    unittest.main()
