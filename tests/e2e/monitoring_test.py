"""The shipped alerting rules and dashboard against a real Prometheus server scraping corvane,
one exporter per real crm_mon fixture (CIB_file): the alerts each fixture's trouble should raise
appear through /api/v1/alerts and no others, every dashboard query evaluates, and every metric
the rules and the dashboard name is one the exporter publishes."""

import glob
import os
import sys
import tempfile
import unittest

from prometheus_client.parser import text_string_to_metric_families

import drbd
import helpers
import sbd_devices
from prometheus import PROMETHEUS, Prometheus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monitoring"))
import monitoring  # noqa: E402

# Each scrape runs crm_mon on a saved CIB (about 0.1-0.2 s of CPU): a few seconds apart keeps the
# dozen targets light on a shared machine, and the timeout keeps a slow scrape from counting as
# a target that is down.
SCRAPE = "3s"
# The rules' `for` in the test copy: long enough to pass through pending, short enough to fire
# within a few evaluations.
HOLD = "1s"

# What each cluster should raise: (alert, the object it names[@ its node]). The fixtures come
# from fixtures/cib/make-fixtures.sh; "unreachable" is a target nothing listens on, "tool-failing"
# the stand-in build whose status tool fails on every scrape. A fixture missing here is scraped
# for the dashboard's queries alone.
NO_FENCING = ("PacemakerStonithDisabled", "node1")
EXPECTED = {
    # The alert fixtures: one trouble each in a fenced cluster.
    "node-offline": {("PacemakerNodeOffline", "node3"), ("PacemakerNodeUnclean", "node3"),
                     ("PacemakerNodeDown", "node4")},
    "resource-stopped": {("PacemakerResourceNotRunning", "web")},
    "failcount-threshold": {("PacemakerResourceFailCountNearThreshold", "app@node1"),
                            ("PacemakerFailedOperation", "app_monitor_10000@node1")},
    "unreachable": {("PacemakerExporterDown", "")},
    "tool-failing": {("PacemakerScrapeFailing", "crm_mon")},
    # The corosync collector kept, as an account Corosync refuses (or with no Corosync at all):
    # it fails on every scrape, crm_mon reads the sample cluster.
    "corosync-refused": {NO_FENCING, ("PacemakerNodeStandbyLong", "node3"),
                         ("PacemakerCloneDegraded", "ping-clone"), ("PacemakerCloneDegraded", "db-clone"),
                         ("PacemakerFailedOperation", "dummy1_monitor_10000@node2"),
                         ("CorosyncCollectorFailing", "corosync")},
    # The other fixtures, all without fencing.
    "sample-cluster": {NO_FENCING, ("PacemakerNodeStandbyLong", "node3"),
                       # The standby node runs no instance of either clone.
                       ("PacemakerCloneDegraded", "ping-clone"), ("PacemakerCloneDegraded", "db-clone"),
                       ("PacemakerFailedOperation", "dummy1_monitor_10000@node2")},
    "failed-resources": {NO_FENCING, ("PacemakerNodeMaintenanceLong", "node2"),
                         ("PacemakerResourceFailed", "app@node1"), ("PacemakerResourceBlocked", "app@node1"),
                         ("PacemakerResourceUnmanagedLong", "app@node1"),
                         ("PacemakerFailedOperation", "app_stop_0@node1")},
    "no-resources": {NO_FENCING, ("PacemakerNodeDown", "node3")},
    # The failure recorded without operation_key goes by its id.
    "failure-without-key": {NO_FENCING, ("PacemakerFailedOperation", "app_last_failure_0@node1")},
    "remote-node": {NO_FENCING},
    "resource-kinds": {NO_FENCING, ("PacemakerBundleDegraded", "web-bundle"),
                       ("PacemakerResourceFailed", "web@web-bundle-1"), ("PacemakerResourceBlocked", "web@web-bundle-1"),
                       ("PacemakerResourceUnmanagedLong", "web@web-bundle-1"),
                       # clone-max 5 on three nodes
                       ("PacemakerCloneDegraded", "probe-clone"),
                       ("PacemakerResourceFailCountNearThreshold", "flaky@node1"),
                       ("PacemakerFailedOperation", "flaky_monitor_10000@node1"),
                       ("PacemakerFailedOperation", "web_monitor_10000@web-bundle-2"),
                       ("PacemakerFailedOperation", "web_stop_0@web-bundle-1")},
}

# Nodes with DRBD (drbd.py: a private mount namespace, the stand-in drbdsetup printing the
# recorded output of the same name), exposing the drbd section only.
DRBD_EXPECTED = {
    "drbd84-healthy": set(),
    "drbd9-two-peers": {("DrbdOutOfSync", "data")},
    "drbd9-resync": {("DrbdResyncInProgress", "r0")},
    "drbd9-standalone": {("DrbdConnectionNotConnected", "r0")},
    "drbd9-diskless": {("DrbdDiskNotUpToDate", "r0")},
    "drbd9-unknown-state": {("DrbdDiskNotUpToDate", "r0")},
}


# Families these saved clusters cannot have; other tests check that each is published, and here
# the queries naming them must still evaluate. The Corosync families need a real Corosync
# (tests/live/corosync_test.py, corosync_pair_test.py).
COROSYNC_PREFIX = "corosync_"
LIVE_ONLY = {
    # crm_mon prints the fencer's history on a live node only, never over CIB_file (the live
    # fence tests in tests/live/).
    "pacemaker_fence_last_success_timestamp_seconds", "pacemaker_fence_last_failure_timestamp_seconds",
    "pacemaker_fence_pending_actions", "pacemaker_fence_events", "pacemaker_fence_last_event_info",
    # A node's own kernel watchdogs, which a build machine may lack (the SBD tests fake
    # /sys/class/watchdog in a private mount namespace).
    "sbd_kernel_watchdog_timeout_seconds", "sbd_kernel_watchdog_info", "sbd_kernel_watchdog_selected",
    # pacemakerd's state comes from pacemakerd itself, never over CIB_file; no saved cluster holds
    # a ticket or a pending action (the live ticket and node-state tests show them).
    "pacemaker_pacemakerd_state", "pacemaker_resource_pending_action",
    "pacemaker_ticket_granted", "pacemaker_ticket_standby", "pacemaker_ticket_last_granted_timestamp_seconds",
    "pacemaker_ticket_owner_info", "pacemaker_ticket_expires_timestamp_seconds", "pacemaker_ticket_term",
    # Events come from Pacemaker's alert agent, and the socket is listened on only where its
    # directory exists (tests/e2e/alerts_test.py sends its own events to a socket of its own).
    "pacemaker_events_resource_operations_total", "pacemaker_events_node_changes_total",
    "pacemaker_events_fencing_total", "pacemaker_events_attribute_changes_total",
    "pacemaker_events_last_timestamp_seconds", "pacemaker_events_listen_start_time_seconds",
}


def live_only(name):
    return name.startswith(COROSYNC_PREFIX) or name in LIVE_ONLY


def live_only_query(expr):
    names = monitoring.metric_names(expr)
    return bool(names) and all(live_only(n) for n in names)


def fixture_names():
    return sorted(os.path.splitext(os.path.basename(p))[0]
                  for p in glob.glob(os.path.join(helpers.FIXTURES, "cib", "*.xml")))


class MonitoringTest(unittest.TestCase):
    """One Prometheus and one exporter per fixture for the whole class."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if not helpers.BIN or not os.path.exists(helpers.BIN):
            raise unittest.SkipTest("CORVANE_BIN is not set")
        if not os.path.exists(PROMETHEUS):
            raise unittest.SkipTest("no Prometheus server installed")
        cls.exporters = {}  # cluster label -> Exporter
        for name in fixture_names():
            cls.start_exporter(name, env={"CIB_file": os.path.join(helpers.FIXTURES, "cib", name + ".xml")})
        # crm_mon fails as it does on a node where Pacemaker is stopped. (On a broken CIB file
        # the real one prints an empty document and exits 0.)
        if helpers.STANDIN_BIN and os.path.exists(helpers.STANDIN_BIN):
            cls.start_exporter("tool-failing", binary=helpers.STANDIN_BIN, env={"STANDIN_EXIT": "102"})
        cls.expected = dict(EXPECTED)
        if drbd.namespaces_usable():
            cls.drbd_dir = tempfile.TemporaryDirectory(prefix="corvane-monitoring-drbd-")
            cls.addClassCleanup(cls.drbd_dir.cleanup)
            wrapper = drbd.module_loaded_binary(cls.drbd_dir.name)
            for name, alerts in DRBD_EXPECTED.items():
                cls.start_exporter(name, binary=wrapper,
                                   config_lines=drbd.config_lines(["exposed_sections: [drbd]"]),
                                   env={**drbd.standin_env(name + ".txt", os.devnull),
                                        # crm_mon still runs on every scrape: the smallest state.
                                        "CIB_file": os.path.join(helpers.FIXTURES, "cib", "no-resources.xml")})
                cls.expected[name] = alerts
        if not sbd_devices.missing_tools():
            cls.start_sbd_exporter()
        cls.start_exporter("corosync-refused", corosync=True, run_as=("nobody", "nogroup"),
                           env={"CIB_file": os.path.join(helpers.FIXTURES, "cib", "sample-cluster.xml")})
        # They start side by side; a port is final once its exporter listens.
        for exp in cls.exporters.values():
            exp.wait_listening()
        cls.instances = {"127.0.0.1:%d" % e.port: c for c, e in cls.exporters.items()}
        targets = dict(cls.instances)
        targets["127.0.0.1:%d" % helpers.free_port()] = "unreachable"

        config = monitoring.prometheus_config(targets, SCRAPE)
        cls.prom = Prometheus(config, {"alerts.yaml": monitoring.rules_for_test_server(HOLD)})
        cls.addClassCleanup(cls.prom.close)

    @classmethod
    def start_sbd_exporter(cls):
        """A node whose SBD devices raise every SBD alert but the collector's own."""
        tmp = tempfile.TemporaryDirectory(prefix="corvane-sbd-")
        cls.addClassCleanup(tmp.cleanup)
        devices = sbd_devices.Devices(tmp.name, cls.addClassCleanup)
        # msgwait below twice the watchdog; the two valid devices disagree on the watchdog; the
        # cluster's fencing timeout of 60 s is below 1.2 times the larger msgwait.
        short = devices.sbd(watchdog=15, msgwait=20, nodes=("alpha", "beta"), messages=[("beta", "reset")])
        other = devices.sbd(watchdog=10, msgwait=60)
        zeroed = devices.blank()
        missing = "/dev/corvane-no-such-sbd-device"
        # SBD_WATCHDOG_TIMEOUT as well, which the headers' timeouts override.
        config = sbd_devices.write_config(os.path.join(tmp.name, "sbd"), [short, other, zeroed, missing], watchdog=15)
        cls.start_exporter("sbd-devices", config_lines=["sbd_config_file: " + config],
                           env={"CIB_file": os.path.join(helpers.FIXTURES, "cib", "remote-node.xml")})
        cls.expected["sbd-devices"] = {NO_FENCING, ("SbdFencingMessagePending", short + "@beta"),
                                       ("SbdMsgwaitTooShort", short), ("SbdDeviceTimeoutsDisagree", ""),
                                       ("SbdDeviceHeaderInvalid", zeroed), ("SbdDeviceUnreadable", missing),
                                       ("PacemakerFencingTimeoutBelowSbdMsgwait", "")}

    @classmethod
    def start_exporter(cls, cluster, **kwargs):
        exp = helpers.Exporter(log_lines=["level: warn"], **kwargs)
        cls.addClassCleanup(exp.close)
        cls.exporters[cluster] = exp

    def wait_all_scraped(self):
        """Waits until every exporter has been scraped (the rules need nothing more)."""
        want = len(self.exporters)
        got = self.prom.poll(lambda: len(self.prom.query('up{job="%s"} == 1' % monitoring.JOB)) == want, 60)
        self.assertTrue(got, "not every exporter was scraped:\n" + self.prom.log())

    def test_each_trouble_raises_its_alerts_and_no_others(self):
        if "tool-failing" not in self.exporters:
            self.skipTest("CORVANE_STANDIN_BIN is not set")
        def observed():
            return monitoring.alerts_by_cluster(self.prom.alerts(), self.expected)

        want = monitoring.firing(self.expected)
        self.assertTrue(self.prom.poll(lambda: observed() == want, 90),
                        "alerts per cluster, (alert, object, state):\n%s\n%s" % (observed(), self.prom.log()))
        self.assertEqual(monitoring.unfilled_annotations(self.prom.alerts()), [])

    def test_every_panel_query_evaluates_and_finds_its_objects(self):
        self.wait_all_scraped()
        errors, empty = [], []
        for title, ref, expr, instant in monitoring.dashboard_queries():
            found = []
            for instance, cluster in self.instances.items():
                query = monitoring.for_instance(expr, instance)
                try:
                    result = self.prom.query(query) if instant else self.prom.query_range(query, 60, 3)
                except AssertionError as e:
                    errors.append("%s/%s: %s" % (title, ref, e))
                    break
                if result:
                    found.append(cluster)
            if not found and not live_only_query(expr):
                empty.append("%s/%s: %s" % (title, ref, expr))
        self.assertEqual(errors, [])
        # Some fixture holds the object every query is about.
        self.assertEqual(empty, [])
        # The exporter variable offers every exporter.
        for name, query in monitoring.variable_queries():
            with self.subTest(variable=name):
                (metric,) = monitoring.metric_names(query)
                offered = {labels["instance"] for labels, _ in self.prom.query(metric)}
                self.assertEqual(offered, set(self.instances))

    def test_every_metric_used_is_published(self):
        published = {"up"}  # Prometheus's own, per target
        for exp in self.exporters.values():
            status, _, body = exp.request("GET", "/metrics", timeout=30)
            self.assertEqual(status, 200)
            # Sample names, as queries name them (a counter's family drops its _total).
            published |= {s.name for f in text_string_to_metric_families(body.decode()) for s in f.samples}
        used = monitoring.used_metric_names()
        self.assertTrue(used)
        missing = {name: where for name, where in used.items()
                   if name not in published and not live_only(name)}
        self.assertEqual(missing, {})


if __name__ == "__main__":
    unittest.main()
