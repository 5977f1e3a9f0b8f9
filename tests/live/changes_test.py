"""Changes to the live cluster show on the next scrape, and their undoing on the one after."""

import unittest

from livetest import ABSENT, LiveTestCase, steady

import changes
from fixture import NODE

ON_NODE = {"name": NODE}

# name, the change, what the scrape shows while it holds
CASES = [
    ("failure", lambda: changes.failure("dummy1"), [
        ("pacemaker_failures_count", ON_NODE, 1),
        ("pacemaker_failure_description",
         {"node": NODE, "op_key": "dummy1_asyncmon_0", "status": "complete", "task": "asyncmon"}, 1),
        # The cluster counts the injected failure once or more.
        ("pacemaker_resource_failcount", {"node": NODE, "resource": "dummy1"}, lambda v: v >= 1),
        ("pacemaker_resource_last_failure_time_seconds", {"node": NODE, "resource": "dummy1"}, lambda v: v > 0),
        # Recovered in place.
        ("pacemaker_resource_active", {"id": "dummy1"}, 1),
        ("pacemaker_resource_failed", {"id": "dummy1"}, 0),
    ]),
    ("standby", changes.standby, [
        ("pacemaker_node_standby", ON_NODE, 1),
        ("pacemaker_node_online", ON_NODE, 1),
        ("pacemaker_node_resource_running", ON_NODE, 0),
        ("pacemaker_resource_active", {}, ABSENT),
    ]),
    ("maintenance mode", changes.maintenance_mode, [
        ("pacemaker_maintenance_mode_enabled", ON_NODE, 1),
        # Everything keeps running, unmanaged.
        ("pacemaker_resource_active", {}, 1),
        ("pacemaker_resource_managed", {}, 0),
    ]),
    ("ban", lambda: changes.ban("dummy2"), [
        ("pacemaker_bans_count", ON_NODE, 1),
        ("pacemaker_bans_description",
         {"id": "cli-ban-dummy2-on-%s" % NODE, "resource": "dummy2", "node": NODE, "weight": "-1000000",
          "master_only": "false"}, 1),
        ("pacemaker_resource_active", {"id": "dummy2"}, ABSENT),
        ("pacemaker_resource_active", {"id": "dummy1"}, 1),
    ]),
    ("disabled resource", lambda: changes.disabled("dummy2"), [
        ("pacemaker_resources_disabled", ON_NODE, 1),
        ("pacemaker_resources_configured", ON_NODE, 8),
        ("pacemaker_node_resource_running", ON_NODE, 7),
        ("pacemaker_resource_active", {"id": "dummy2"}, ABSENT),
        ("pacemaker_resource_active", {"id": "dummy1"}, 1),
        # Still configured: counted, stopped as asked.
        ("pacemaker_resource_instances",
         {"id": "dummy2", "parent": "", "resource_agent": "ocf:pacemaker:Dummy", "role": "Stopped",
          "target_role": "Stopped"}, 1),
        ("pacemaker_resource_instances", {"id": "dummy2", "role": "Started"}, ABSENT),
    ]),
]


class LiveChangesTest(LiveTestCase):
    def test_each_change_shows_and_its_undoing_too(self):
        exp = self.start_exporter()
        before = steady(self.scrape(exp))
        for name, change, during in CASES:
            with self.subTest(change=name):
                with change():
                    self.assertSamples(self.scrape(exp), during)
                self.assertEqual(steady(self.scrape(exp)), before)


if __name__ == "__main__":
    unittest.main()
