"""A scrape of the live cluster shows the fixture as the cluster runs it, for root and for hacluster."""

import grp
import pwd
import unittest

from livetest import DUMMY, STATEFUL, LiveTestCase, steady

import cluster
import helpers
import tools
from fixture import NODE

# Every instance the fixture runs, where it sits, and the role it settles in.
RUNNING = [
    ("dummy1", DUMMY, "Started", {}),
    ("dummy2", DUMMY, "Started", {}),
    ("web-ip", DUMMY, "Started", {"group": "web-group"}),
    ("web-server", DUMMY, "Started", {"group": "web-group"}),
    ("ping", DUMMY, "Started", {"clone_id": "ping-clone"}),
    ("db", STATEFUL, "Promoted", {"clone_id": "db-clone"}),
    ("lock", DUMMY, "Started", {"clone_id": "storage-clone", "group": "storage-group:0"}),
    ("fs", DUMMY, "Started", {"clone_id": "storage-clone", "group": "storage-group:0"}),
]
# A running, managed, healthy instance.
STATE = {"active": 1, "orphaned": 0, "blocked": 0, "managed": 1, "failed": 0, "failure_ignored": 0}


def node(value, name=NODE):
    return {"name": name}, value


def expected(dc_version):
    """{(name, frozenset of label pairs): value} of the settled fixture."""
    rows = [
        ("pacemaker_crm_mon_info", {"version": dc_version}, 1),
        ("pacemaker_dc_present", *node(1)),
        ("pacemaker_dc_quorum", *node(1)),
        ("pacemaker_nodes_configured", {"expected_votes": "unknown"}, 1),
        ("pacemaker_resources_configured", *node(8)),
        ("pacemaker_resources_disabled", *node(0)),
        ("pacemaker_resources_blocked", *node(0)),
        ("pacemaker_stonith_enabled", *node(0)),
        ("pacemaker_symmetric_cluster_enabled", *node(1)),
        ("pacemaker_maintenance_mode_enabled", *node(0)),
        ("pacemaker_node_id", {"name": NODE, "type": "member", "id": "1"}, 1),
        ("pacemaker_node_online", *node(1)),
        ("pacemaker_node_standby", *node(0)),
        ("pacemaker_node_standby_on_fail", *node(0)),
        ("pacemaker_node_maintenance", *node(0)),
        ("pacemaker_node_pending", *node(0)),
        ("pacemaker_node_unclean", *node(0)),
        ("pacemaker_node_shutdown", *node(0)),
        ("pacemaker_node_expected_up", *node(1)),
        ("pacemaker_node_is_dc", *node(1)),
        # Two primitives, two group members, the two clone instances and the cloned group's two members.
        ("pacemaker_node_resource_running", *node(8)),
        ("pacemaker_node_attribute", {"name": NODE, "attribute": "site", "value": "east"}, 1),
        # The promotion score the Stateful agent sets on the node it runs promoted on.
        ("pacemaker_node_attribute", {"name": NODE, "attribute": "master-db", "value": "10"}, 1),
        ("pacemaker_group_resource_number", {"group": "web-group"}, 2),
        ("pacemaker_clone_multistate", {"clone_id": "ping-clone"}, 0),
        ("pacemaker_clone_multistate", {"clone_id": "db-clone"}, 1),
        ("pacemaker_clone_multistate", {"clone_id": "storage-clone"}, 0),
        ("pacemaker_clone_num_active", {"clone_id": "ping-clone"}, 1),
        ("pacemaker_clone_num_active", {"clone_id": "db-clone"}, 1),
        ("pacemaker_clone_num_promoted", {"clone_id": "db-clone"}, 1),
        ("pacemaker_clone_num_active", {"clone_id": "storage-clone"}, 1),
        ("pacemaker_failures_count", *node(0)),
        ("pacemaker_bans_count", *node(0)),
        ("pacemaker_scrape_collector_success", {"collector": "crm_mon"}, 1),
        # The node's other collectors: Corosync answers, no DRBD module, SBD unused or diskless.
        ("pacemaker_scrape_collector_success", {"collector": "corosync"}, 1),
        ("pacemaker_scrape_collector_success", {"collector": "drbd"}, 1),
        ("pacemaker_scrape_collector_success", {"collector": "sbd"}, 1),
        # No alert socket configured: the collector listens nowhere and succeeds.
        ("pacemaker_scrape_collector_success", {"collector": "alerts"}, 1),
    ]
    for rid, agent, role, placement in RUNNING:
        labels = dict(id=rid, node_name=NODE, resource_agent=agent, role=role, target_role="", **placement)
        rows += [("pacemaker_resource_" + state, labels, value) for state, value in STATE.items()]
        if placement.get("clone_id") == "db-clone":
            rows.append(("pacemaker_resource_promoted", labels, 1))
        parent = placement.get("clone_id", placement.get("group", ""))
        rows.append(("pacemaker_resource_instances",
                     dict(id=rid, parent=parent, resource_agent=agent, role=role, target_role=""), 1))
    return {(name, frozenset(labels.items())): value for name, labels, value in rows}


def pinned(scraped, names):
    """The samples of the pinned families."""
    return {(name, labels): value for (name, labels), value in scraped.items() if name in names}


class LiveScrapeTest(LiveTestCase):
    def test_scrape_shows_every_node_resource_clone_group_and_role(self):
        doc = tools.status_document()
        self.assertIsNotNone(doc, "the cluster does not answer crm_mon")
        want = expected(doc.find("summary/current_dc").get("version"))
        exp = self.start_exporter()
        got = pinned(steady(self.scrape(exp)), {name for name, _ in want})
        missing = {k: v for k, v in want.items() if k not in got}
        extra = {k: v for k, v in got.items() if k not in want}
        wrong = {k: (got[k], v) for k, v in want.items() if k in got and got[k] != v}
        self.assertEqual((missing, extra, wrong), ({}, {}, {}))

    def test_hacluster_scrapes_the_same_as_root(self):
        root = self.start_exporter()
        service = self.start_exporter(run_as=cluster.ACCOUNT)
        program = [pid for pid, _, _ in helpers.children(service.pid)]
        self.assertEqual(len(program), 1, "runuser should run one program")
        with open("/proc/%d/status" % program[0]) as f:
            ids = {k: v.split() for k, v in (line.split(":", 1) for line in f) if k in ("Uid", "Gid")}
        # Real, effective, saved and file-system ids alike.
        self.assertEqual(set(ids["Uid"]), {str(pwd.getpwnam(cluster.ACCOUNT[0]).pw_uid)})
        self.assertEqual(set(ids["Gid"]), {str(grp.getgrnam(cluster.ACCOUNT[1]).gr_gid)})
        self.assertEqual(steady(self.scrape(service)), steady(self.scrape(root)))


if __name__ == "__main__":
    unittest.main()
