"""Every kind of resource entry, read by the real crm_mon from saved clusters.

The resource-kinds cluster holds a bundle, cloned groups (one promotable), a
stopped primitive, a clone with stopped instances and a resource that failed
twice against a migration threshold of 3. Its samples are checked value by
value. For the clusters that hold none of these, the families that existed
before stay byte for byte what fixtures/expected/<name>.txt recorded; set
CORVANE_WRITE_EXPECTED=1 to record them anew with the binary under test.
"""

import os
import re
import xml.etree.ElementTree as ET
import unittest

from prometheus_client.parser import text_string_to_metric_families

from helpers import FIXTURES, PROCESS_PREFIX, ExporterTestCase

# Families that were added after the recorded expositions; every other family existed before.
NEW_FAMILIES = {
    "pacemaker_bundle_info", "pacemaker_bundle_replicas", "pacemaker_bundle_replicas_active",
    "pacemaker_bundle_managed", "pacemaker_bundle_failed", "pacemaker_resource_instances",
    "pacemaker_resource_failcount", "pacemaker_resource_migration_threshold",
    "pacemaker_resource_last_failure_time_seconds",
    "pacemaker_cluster_fencing_timeout_seconds", "pacemaker_cluster_priority_fencing_delay_seconds",
    "pacemaker_cluster_no_quorum_policy", "pacemaker_cluster_stop_all_resources",
    "pacemaker_fence_last_success_timestamp_seconds", "pacemaker_fence_last_failure_timestamp_seconds",
    "pacemaker_fence_pending_actions", "pacemaker_fence_events", "pacemaker_fence_last_event_info",
    "pacemaker_ticket_granted", "pacemaker_ticket_standby", "pacemaker_ticket_last_granted_timestamp_seconds",
    "pacemaker_ticket_owner_info", "pacemaker_ticket_expires_timestamp_seconds", "pacemaker_ticket_term",
    "pacemaker_node_health", "pacemaker_node_feature_set_info", "pacemaker_resource_pending_action",
    "pacemaker_resource_locked", "pacemaker_resource_maintenance", "pacemaker_pacemakerd_state",
    "pacemaker_dc_mixed_version", "pacemaker_operation_exec_time_seconds", "pacemaker_operation_queue_time_seconds",
    "pacemaker_operation_last_rc", "pacemaker_operation_last_rc_change_timestamp_seconds",
    # The build's own family: its revision changes with every commit.
    "corvane_build_info",
}
HELP = {
    "pacemaker_bundle_info":
        "A metric with a constant '1' value labeled by bundle ID, container type, image, and uniqueness.",
    "pacemaker_bundle_replicas": "Number of replicas configured in a bundle.",
    "pacemaker_bundle_replicas_active": "Number of bundle replicas whose every resource is active.",
    "pacemaker_bundle_managed": "Bundle is managed.",
    "pacemaker_bundle_failed": "Bundle is failed.",
    "pacemaker_resource_instances": "Number of resource instances in the cluster status labeled by ID, outermost "
                                    "parent, agent, role, and target role.",
    "pacemaker_resource_failcount": "Number of failures of a resource on a node.",
    "pacemaker_resource_migration_threshold":
        "Number of failures on a node after which a resource moves away from it.",
    "pacemaker_resource_last_failure_time_seconds":
        "Last failure time of a resource on a node since unix epoch in seconds.",
    "pacemaker_cluster_fencing_timeout_seconds":
        "Longest a fencing action may take, the cluster's fencing timeout, in seconds.",
    "pacemaker_cluster_priority_fencing_delay_seconds":
        "Delay of fencing actions against the node whose resources have the higher priority, in seconds.",
    "pacemaker_cluster_no_quorum_policy":
        "Whether the cluster acts on a loss of quorum by this policy, one sample per policy.",
    "pacemaker_cluster_stop_all_resources": "Whether the cluster is told to stop all resources.",
    "pacemaker_node_health":
        "Whether the node's health under the node-health strategy is this value, one sample per value.",
    "pacemaker_node_feature_set_info":
        "A metric with a constant '1' value labeled by node name and the feature set its daemons run.",
    "pacemaker_dc_mixed_version": "Whether the cluster's nodes run different Pacemaker versions.",
    "pacemaker_operation_exec_time_seconds": "Time the last run of a resource operation on a node took in seconds.",
    "pacemaker_operation_queue_time_seconds":
        "Time the last run of a resource operation on a node waited in the executor's queue in seconds.",
    "pacemaker_operation_last_rc": "Return code of the last run of a resource operation on a node.",
    "pacemaker_operation_last_rc_change_timestamp_seconds":
        "Time the return code of a resource operation on a node last changed since unix epoch in seconds.",
}
STATES = ("active", "orphaned", "blocked", "managed", "failed", "failure_ignored")
# Lines that change from one scrape to the next.
VOLATILE = re.compile(r"^pacemaker_(scrape_collector_duration_seconds|last_update_time_seconds)\{")
# The samples of collectors added after these recordings: series of their own.
NEW_COLLECTORS = re.compile(r'^pacemaker_scrape_collector_success\{collector="(?!crm_mon")')
EXISTING = ("sample-cluster", "remote-node", "failed-resources", "no-resources")


def cib(name):
    return os.path.join(FIXTURES, "cib", name + ".xml")


def old_family_lines(body):
    """The exposition without the new families and the volatile samples."""
    out = []
    for line in body.splitlines(keepends=True):
        name = line.split()[2] if line.startswith("# ") else re.split(r"[{ ]", line, 1)[0]
        if (name in NEW_FAMILIES or name.startswith(PROCESS_PREFIX) or VOLATILE.match(line)
                or NEW_COLLECTORS.match(line)):
            continue
        out.append(line)
    return "".join(out)


def samples_by_name(body):
    out = {}
    for fam in text_string_to_metric_families(body):
        for s in fam.samples:
            out.setdefault(s.name, {})[tuple(sorted(s.labels.items()))] = s.value
    return out


def key(**labels):
    return tuple(sorted(labels.items()))


class ResourceKindsTest(ExporterTestCase):
    def scrape(self, fixture):
        exp = self.start(log_lines=["level: info"], env={"CIB_file": cib(fixture)})
        exp.wait_listening()
        status, _, body = exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(status, 200, body[:300])
        return body.decode("utf-8")

    def test_old_families_of_the_existing_clusters_are_unchanged(self):
        write = os.environ.get("CORVANE_WRITE_EXPECTED") == "1"
        for fixture in EXISTING:
            with self.subTest(fixture):
                got = old_family_lines(self.scrape(fixture))
                path = os.path.join(FIXTURES, "expected", fixture + ".txt")
                if write:
                    with open(path, "w") as f:
                        f.write(got)
                with open(path) as f:
                    self.assertEqual(got, f.read())

    def test_every_new_sample_of_the_resource_kinds(self):
        body = self.scrape("resource-kinds")
        families = {f.name: f for f in text_string_to_metric_families(body)}
        for name, text in HELP.items():
            with self.subTest(name):
                self.assertEqual(families[name].documentation, text)
                self.assertEqual(families[name].type, "gauge")
        samples = samples_by_name(body)
        self.check_bundle(samples)
        self.check_cloned_groups(samples)
        self.check_instances(samples)
        self.check_fail_counts(samples)

    def check_bundle(self, s):
        bundle = {"bundle_id": "web-bundle"}
        self.assertEqual(s["pacemaker_bundle_info"],
                         {key(type="podman", image="localhost/web:1", unique="false", **bundle): 1})
        for name, value in (("replicas", 3), ("replicas_active", 2), ("managed", 1), ("failed", 0)):
            self.assertEqual(s["pacemaker_bundle_" + name], {key(**bundle): value}, name)

        # Each replica: IP, container and connection on its host, the contained
        # resource on its guest node. Replica 1's failed to stop (FAILED,
        # blocked, unmanaged); replica 2's is stopped and sends nothing.
        want = {state: {} for state in STATES}
        for n, host in enumerate(("node1", "node2", "node3")):
            members = [("web-bundle-ip-192.168.122.13%d" % (n + 1), host, "ocf:heartbeat:IPaddr2"),
                       ("web-bundle-podman-%d" % n, host, "ocf:heartbeat:podman"),
                       ("web-bundle-%d" % n, host, "ocf:pacemaker:remote")]
            if n != 2:
                members.append(("web", "web-bundle-%d" % n, "ocf:heartbeat:apache"))
            for id_, node, agent in members:
                labels = key(id=id_, bundle_id="web-bundle", replica_id=str(n), node_name=node,
                             resource_agent=agent, role="Started", target_role="")
                failed = id_ == "web" and n == 1
                values = dict(active=1, orphaned=0, blocked=int(failed), managed=int(not failed),
                              failed=int(failed), failure_ignored=0)
                for state in STATES:
                    want[state][labels] = values[state]
        for state in STATES:
            got = {k: v for k, v in s["pacemaker_resource_" + state].items() if ("bundle_id", "web-bundle") in k}
            self.assertEqual(got, want[state], state)

    def check_cloned_groups(self, s):
        for clone, group, members, agents in (
                ("dlm-clone", "dlm-group", ("dlm", "lvmlockd"), ("ocf:pacemaker:controld", "ocf:heartbeat:lvmlockd")),
                ("pair-clone", "pair-group", ("pair-db", "pair-log"), ("ocf:pacemaker:Stateful",) * 2)):
            for state in STATES + ("promoted",):
                got = {k: v for k, v in s["pacemaker_resource_" + state].items() if ("clone_id", clone) in k}
                if state == "promoted" and clone == "dlm-clone":
                    self.assertEqual(got, {})
                    continue
                want = {}
                for n, node in enumerate(("node1", "node2", "node3")):
                    promoted = clone == "pair-clone" and n == 0
                    role = ("Promoted" if promoted else "Unpromoted") if clone == "pair-clone" else "Started"
                    for id_, agent in zip(members, agents):
                        labels = key(id=id_, clone_id=clone, group="%s:%d" % (group, n), node_name=node,
                                     resource_agent=agent, role=role, target_role="")
                        want[labels] = {"promoted": int(promoted), "active": 1, "managed": 1}.get(state, 0)
                self.assertEqual(got, want, "%s %s" % (clone, state))
        # Group instances count as the clone's instances.
        self.assertEqual(s["pacemaker_clone_num_active"],
                         {key(clone_id="dlm-clone"): 3, key(clone_id="pair-clone"): 3,
                          key(clone_id="probe-clone"): 3})
        self.assertEqual(s["pacemaker_clone_num_promoted"], {key(clone_id="pair-clone"): 1})

    def check_instances(self, s):
        def inst(id_, parent, agent, role, target_role=""):
            return key(id=id_, parent=parent, resource_agent=agent, role=role, target_role=target_role)

        dummy, stateful = "ocf:pacemaker:Dummy", "ocf:pacemaker:Stateful"
        want = {
            inst("web", "web-bundle", "ocf:heartbeat:apache", "Started"): 2,
            inst("web", "web-bundle", "ocf:heartbeat:apache", "Stopped"): 1,
            inst("dlm", "dlm-clone", "ocf:pacemaker:controld", "Started"): 3,
            inst("lvmlockd", "dlm-clone", "ocf:heartbeat:lvmlockd", "Started"): 3,
            inst("pair-db", "pair-clone", stateful, "Promoted"): 1,
            inst("pair-db", "pair-clone", stateful, "Unpromoted"): 2,
            inst("pair-log", "pair-clone", stateful, "Promoted"): 1,
            inst("pair-log", "pair-clone", stateful, "Unpromoted"): 2,
            inst("spare", "", dummy, "Stopped", "Stopped"): 1,
            inst("probe", "probe-clone", dummy, "Started"): 3,
            inst("probe", "probe-clone", dummy, "Stopped"): 2,
            inst("flaky", "", dummy, "Started"): 1,
        }
        for n in range(3):
            want[inst("web-bundle-ip-192.168.122.13%d" % (n + 1), "web-bundle", "ocf:heartbeat:IPaddr2",
                      "Started")] = 1
            want[inst("web-bundle-podman-%d" % n, "web-bundle", "ocf:heartbeat:podman", "Started")] = 1
            want[inst("web-bundle-%d" % n, "web-bundle", "ocf:pacemaker:remote", "Started")] = 1
        self.assertEqual(s["pacemaker_resource_instances"], want)

    def check_fail_counts(self, s):
        # The truth is in the saved cluster: the history entries of the tool's
        # document, the failure counts and times the controller recorded.
        doc = ET.parse(os.path.join(FIXTURES, "xml", "resource-kinds.xml"))
        pairs = {(n.get("name"), h.get("id")) for n in doc.iter("node") if n.find("resource_history") is not None
                 for h in n.iter("resource_history")}
        failures, times = {}, {}
        for state in ET.parse(cib("resource-kinds")).iter("node_state"):
            for nv in state.iter("nvpair"):
                m = re.match(r"(fail-count|last-failure)-([^#]+)#", nv.get("name"))
                if m:
                    table = failures if m.group(1) == "fail-count" else times
                    k = key(node=state.get("uname"), resource=m.group(2))
                    table[k] = table.get(k, 0) + int(nv.get("value")) if table is failures \
                        else max(table.get(k, 0), int(nv.get("value")))
        self.assertEqual(failures, {key(node="node1", resource="flaky"): 2,
                                    key(node="web-bundle-1", resource="web"): 2,
                                    key(node="web-bundle-2", resource="web"): 1})

        self.assertEqual(s["pacemaker_resource_failcount"],
                         {key(node=n, resource=r): failures.get(key(node=n, resource=r), 0) for n, r in pairs})
        self.assertEqual(s["pacemaker_resource_migration_threshold"],
                         {key(node=n, resource=r): 3 if r == "flaky" else 1000000 for n, r in pairs})
        self.assertEqual(s["pacemaker_resource_last_failure_time_seconds"], times)


if __name__ == "__main__":
    unittest.main()
