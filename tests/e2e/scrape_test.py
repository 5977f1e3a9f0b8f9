"""A scrape of the saved sample cluster through the real crm_mon, read by real clients."""

import calendar
import re
import subprocess
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

from helpers import PROCESS_PREFIX, ExporterTestCase
from resource_kinds_test import HELP as NEW_HELP

# Every family a scrape of the sample cluster carries, with its help text.
HELP = {
    "pacemaker_crm_mon_info": "A metric with a constant '1' value labeled by version of crm_mon.",
    "pacemaker_last_update_time_seconds": "Last update time of cluster info since unix epoch in seconds.",
    "pacemaker_last_change_time_seconds": "Last Cluster Information Base change time since unix epoch in seconds.",
    "pacemaker_dc_present": "Whether the cluster has an active DC.",
    "pacemaker_dc_quorum": "Whether the cluster has quorum.",
    "pacemaker_nodes_configured": "Number of nodes configured.",
    "pacemaker_resources_configured": "Number of resources configured.",
    "pacemaker_resources_disabled": "Number of resources disabled.",
    "pacemaker_resources_blocked": "Number of resources blocked.",
    "pacemaker_stonith_enabled": "Whether STONITH is enabled.",
    "pacemaker_symmetric_cluster_enabled": "Whether resources run on any node by default.",
    "pacemaker_maintenance_mode_enabled": "Whether maintenance mode is enabled.",
    "pacemaker_node_id": "A metric with a constant '1' value labeled by node name, type, and node ID.",
    "pacemaker_node_online": "Node is online.",
    "pacemaker_node_standby": "Node is standby.",
    "pacemaker_node_standby_on_fail": "Node is standby on fail.",
    "pacemaker_node_maintenance": "Node is in maintenance mode.",
    "pacemaker_node_pending": "Node is pending.",
    "pacemaker_node_unclean": "Node is unclean.",
    "pacemaker_node_shutdown": "Node is shutdown.",
    "pacemaker_node_expected_up": "Node is expected up.",
    "pacemaker_node_is_dc": "Node is the DC.",
    "pacemaker_node_resource_running": "Number of resources running on node.",
    "pacemaker_node_attribute": "Node attribute with a constant '1' value labeled by name, attribute, and its value.",
    "pacemaker_resource_active": "Resource is active.",
    "pacemaker_resource_orphaned": "Resource is orphaned.",
    "pacemaker_resource_blocked": "Resource is blocked.",
    "pacemaker_resource_managed": "Resource is managed.",
    "pacemaker_resource_failed": "Resource is failed.",
    "pacemaker_resource_failure_ignored": "Resource failure ignored.",
    "pacemaker_group_resource_number": "Number of resources configured in a group.",
    "pacemaker_clone_multistate": "Resource is a multi-state one.",
    "pacemaker_resource_promoted": "Resource is promoted.",
    "pacemaker_clone_num_active": "Number of running clone instances",
    "pacemaker_clone_num_promoted": "Number of promoted clone instances",
    "pacemaker_failures_count": "Cluster failures count.",
    "pacemaker_failure_description": "Metric with a constant '1' value labeled by the failure description.",
    "pacemaker_bans_count": "Cluster bans count.",
    "pacemaker_bans_description": "Metric with a constant '1' value labeled by the ban description.",
    "pacemaker_scrape_collector_duration_seconds": "corvane: Duration of a collector scrape.",
    "pacemaker_scrape_collector_success": "corvane: Whether a collector succeeded.",
    "corvane_build_info": "A metric with a constant '1' value labeled by version and revision of corvane.",
}
# The sample cluster has no bundle, but every resource has a history entry.
HELP.update({k: v for k, v in NEW_HELP.items() if not k.startswith("pacemaker_bundle_")})

DUMMY = "ocf:pacemaker:Dummy"
STATEFUL = "ocf:pacemaker:Stateful"


def res(id_, node, agent, role, **extra):
    return dict(id=id_, node_name=node, resource_agent=agent, role=role, target_role="", **extra)


# (metric, labels, value) that the sample cluster's state implies.
EXPECTED = [
    ("pacemaker_crm_mon_info", {"version": "2.1.5-a3f44794f94"}, 1),
    ("pacemaker_last_change_time_seconds", {"user": "root", "client": "cibadmin", "origin": "node1"},
     calendar.timegm((2026, 12, 14, 9, 0, 0))),
    ("pacemaker_dc_present", {"name": "node1"}, 1),
    ("pacemaker_dc_quorum", {"name": "node1"}, 1),
    ("pacemaker_nodes_configured", {"expected_votes": "unknown"}, 4),
    ("pacemaker_resources_configured", {"name": "node1"}, 13),
    ("pacemaker_resources_disabled", {"name": "node1"}, 0),
    ("pacemaker_resources_blocked", {"name": "node1"}, 0),
    ("pacemaker_stonith_enabled", {"name": "node1"}, 0),
    ("pacemaker_symmetric_cluster_enabled", {"name": "node1"}, 1),
    ("pacemaker_maintenance_mode_enabled", {"name": "node1"}, 0),
    ("pacemaker_node_id", {"name": "node1", "type": "member", "id": "1"}, 1),
    ("pacemaker_node_id", {"name": "remote1", "type": "remote", "id": "remote1"}, 1),
    ("pacemaker_node_standby", {"name": "node3"}, 1),
    ("pacemaker_node_standby", {"name": "node2"}, 0),
    ("pacemaker_node_online", {"name": "node3"}, 1),
    ("pacemaker_node_is_dc", {"name": "node1"}, 1),
    ("pacemaker_node_is_dc", {"name": "node2"}, 0),
    ("pacemaker_node_expected_up", {"name": "remote1"}, 0),
    ("pacemaker_node_resource_running", {"name": "node1"}, 5),
    ("pacemaker_node_resource_running", {"name": "node3"}, 0),
    ("pacemaker_node_attribute", {"name": "node1", "attribute": "site", "value": "east"}, 1),
    ("pacemaker_node_attribute", {"name": "node1", "attribute": "master-db", "value": "10"}, 1),
    ("pacemaker_resource_active", res("dummy1", "node2", DUMMY, "Started"), 1),
    ("pacemaker_resource_managed", res("dummy2", "remote1", DUMMY, "Started"), 1),
    ("pacemaker_resource_failed", res("dummy1", "node2", DUMMY, "Started"), 0),
    ("pacemaker_resource_active", res("remote1", "node1", "ocf:pacemaker:remote", "Started"), 1),
    ("pacemaker_group_resource_number", {"group": "web-group"}, 2),
    ("pacemaker_resource_active", res("web-ip", "node1", "ocf:heartbeat:IPaddr2", "Started", group="web-group"), 1),
    ("pacemaker_resource_active",
     res("web-server", "node1", "ocf:heartbeat:apache", "Started", group="web-group"), 1),
    ("pacemaker_clone_multistate", {"clone_id": "ping-clone"}, 0),
    ("pacemaker_clone_multistate", {"clone_id": "db-clone"}, 1),
    ("pacemaker_resource_active", res("ping", "remote1", DUMMY, "Started", clone_id="ping-clone"), 1),
    ("pacemaker_resource_active", res("db", "node1", STATEFUL, "Promoted", clone_id="db-clone"), 1),
    ("pacemaker_clone_num_active", {"clone_id": "ping-clone"}, 3),
    ("pacemaker_clone_num_promoted", {"clone_id": "db-clone"}, 1),
    ("pacemaker_failures_count", {"name": "node1"}, 1),
    ("pacemaker_failure_description",
     {"node": "node2", "op_key": "dummy1_monitor_10000", "status": "complete", "task": "monitor"}, 1),
    ("pacemaker_bans_count", {"name": "node1"}, 1),
    ("pacemaker_bans_description",
     {"id": "cli-ban-dummy2-on-node2", "resource": "dummy2", "node": "node2", "weight": "-1000000",
      "master_only": "false"}, 1),
    ("pacemaker_scrape_collector_success", {"collector": "crm_mon"}, 1),
]

# Samples that change from one scrape to the next.
VOLATILE = re.compile(rb"^(pacemaker_(scrape_collector_duration_seconds|last_update_time_seconds)\{|process_).*\n", re.M)

PROTOBUF = "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=delimited"


def samples_of(families):
    """{metric name: [(labels, value)]}"""
    out = {}
    for fam in families.values():
        for s in fam.samples:
            out.setdefault(s.name, []).append((s.labels, s.value))
    return out


def varint(buf, pos):
    value = shift = 0
    while True:
        b = buf[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return value, pos


def delimited_families(body):
    """(name, help, type) of every MetricFamily in a length-delimited protobuf stream."""
    out = []
    pos = 0
    while pos < len(body):
        size, pos = varint(body, pos)
        msg, pos = body[pos : pos + size], pos + size
        if pos > len(body):
            raise AssertionError("truncated message")
        fields = {}
        p = 0
        while p < len(msg):
            key, p = varint(msg, p)
            number, wire = key >> 3, key & 7
            if wire == 0:
                value, p = varint(msg, p)
            elif wire == 2:
                n, p = varint(msg, p)
                value, p = msg[p : p + n], p + n
            else:
                raise AssertionError("unexpected wire type %d" % wire)
            fields.setdefault(number, value)
        out.append((fields[1].decode(), fields.get(2, b"").decode(), fields.get(3, 0)))
    return out


class SampleClusterScrapeTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        self.exp = self.start(log_lines=["level: info"])
        self.exp.wait_listening()

    def scrape(self, headers=None):
        status, hdrs, body = self.exp.request("GET", "/metrics", headers=headers, timeout=30)
        self.assertEqual(status, 200, body[:300])
        return hdrs, body

    def families(self):
        _, body = self.scrape()
        return {f.name: f for f in text_string_to_metric_families(body.decode("utf-8"))
                if not f.name.startswith(PROCESS_PREFIX)}

    def test_every_family_with_its_help_text(self):
        families = self.families()
        self.assertEqual(sorted(families), sorted(HELP))
        for name, fam in families.items():
            with self.subTest(name):
                self.assertEqual(fam.documentation, HELP[name])
                self.assertEqual(fam.type, "gauge")

    def test_values_follow_the_cluster_state(self):
        samples = samples_of(self.families())
        for name, labels, value in EXPECTED:
            with self.subTest(name=name, labels=labels):
                found = [v for l, v in samples.get(name, []) if l == labels]
                self.assertEqual(found, [value], "samples of %s: %s" % (name, samples.get(name)))
        updated = samples["pacemaker_last_update_time_seconds"]
        self.assertEqual([l for l, _ in updated], [{"stack": "corosync"}])
        # The tool stamps the time it ran, in the host's zone: near now.
        self.assertLess(abs(updated[0][1] - time.time()), 26 * 3600)

    def test_resource_families_mix_label_sets(self):
        samples = samples_of(self.families())
        active = samples["pacemaker_resource_active"]
        keys = {tuple(sorted(l)) for l, _ in active}
        base = ("id", "node_name", "resource_agent", "role", "target_role")
        self.assertEqual(keys, {tuple(sorted(base)), tuple(sorted(base + ("group",))),
                                tuple(sorted(base + ("clone_id",)))})
        # dummy1, dummy2, remote1; two group members; three ping and three db instances (stopped ones send nothing).
        self.assertEqual(len(active), 3 + 2 + 3 + 3)
        for name in ("pacemaker_resource_orphaned", "pacemaker_resource_blocked", "pacemaker_resource_managed",
                     "pacemaker_resource_failed", "pacemaker_resource_failure_ignored"):
            with self.subTest(name):
                self.assertEqual(sorted(str(l) for l, _ in samples[name]), sorted(str(l) for l, _ in active))

    def test_only_the_promoted_instance_counts_as_promoted(self):
        promoted = samples_of(self.families())["pacemaker_resource_promoted"]
        got = sorted((l["clone_id"], l["id"], l["node_name"], v) for l, v in promoted)
        self.assertEqual(got, [("db-clone", "db", "node1", 1), ("db-clone", "db", "node2", 0),
                               ("db-clone", "db", "remote1", 0)])

    def test_promtool_finds_nothing_but_the_count_suffix(self):
        _, body = self.scrape()
        run = subprocess.run(["promtool", "check", "metrics"], input=body, capture_output=True, timeout=60)
        notes = [l for l in (run.stdout + run.stderr).decode().splitlines() if l.strip()]
        allowed = re.compile(r'^(pacemaker_failures_count|pacemaker_bans_count) .*"_count"')
        unexpected = [l for l in notes if not allowed.match(l)]
        self.assertEqual(unexpected, [], "promtool exit %d" % run.returncode)
        # promtool signals lint notes by its exit status alone.
        if run.returncode != 0:
            self.assertTrue(notes, "promtool exit %d without a note" % run.returncode)


class EncodingTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        self.exp = self.start(log_lines=["level: info"])
        self.exp.wait_listening()
        self.url = "http://127.0.0.1:%d/metrics" % self.exp.port

    def identity(self):
        status, headers, body = self.exp.request("GET", "/metrics", headers={"Accept-Encoding": "identity"}, timeout=30)
        self.assertEqual(status, 200)
        self.assertNotIn("content-encoding", headers)
        self.assertTrue(headers["content-type"].startswith("text/plain; version=0.0.4"))
        return VOLATILE.sub(b"", body)

    def curl(self, *extra):
        run = subprocess.run(["curl", "-sS", "--max-time", "30", "-D", "-", "--compressed", *extra, self.url],
                             capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        head, _, body = run.stdout.partition(b"\r\n\r\n")
        headers = dict(
            (k.strip().lower(), v.strip()) for k, _, v in (l.partition(":") for l in head.decode().split("\r\n")[1:]))
        return headers, body

    def test_compressed_answers_decode_to_the_plain_exposition(self):
        plain = self.identity()
        self.assertIn(b"pacemaker_node_online", plain)

        headers, body = self.curl("-H", "Accept-Encoding: gzip")
        self.assertEqual(headers.get("content-encoding"), "gzip")
        self.assertEqual(VOLATILE.sub(b"", body), plain)

        # curl offers every coding it knows; whichever is picked must decode.
        headers, body = self.curl()
        self.assertIn(headers.get("content-encoding"), ("gzip", "zstd"))
        self.assertEqual(VOLATILE.sub(b"", body), plain)

        status, headers, body = self.exp.request("GET", "/metrics", headers={"Accept-Encoding": "zstd"}, timeout=30)
        self.assertEqual(status, 200)
        self.assertEqual(headers.get("content-encoding"), "zstd")
        run = subprocess.run(["zstd", "-d", "-c", "-q"], input=body, capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(VOLATILE.sub(b"", run.stdout), plain)

    def test_delimited_protobuf_is_offered(self):
        status, headers, body = self.exp.request("GET", "/metrics", headers={
            "Accept": "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited;"
                      "q=0.7,text/plain;version=0.0.4;q=0.3"}, timeout=30)
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith(PROTOBUF), headers["content-type"])
        families = [f for f in delimited_families(body) if not f[0].startswith(PROCESS_PREFIX)]
        self.assertEqual(sorted(name for name, _, _ in families), sorted(HELP))
        for name, help_text, kind in families:
            self.assertEqual(help_text, HELP[name])
            self.assertEqual(kind, 1, name)  # GAUGE


if __name__ == "__main__":
    unittest.main()
