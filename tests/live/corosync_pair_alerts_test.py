"""The Corosync "will it work" alerts in a real Prometheus over the two-namespace pair
(corosync_pair.py), every `for` cut to a second: a consensus timeout below 1.2 times the token
raises CorosyncConsensusBelowToken and Corosync's own default does not; node A's Corosync stopped
with SIGSTOP past its token raises CorosyncScheduleMisses. That one clears only an hour after the
miss, which promtool shows: the rule's expression over the series Prometheus scraped, evaluated
just before and just after the hour. The server runs in node A's namespace, where its exporter
listens."""

import contextlib
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import yaml

from corosync_pair import NAMESPACES, NodePrometheus, Pair  # puts the e2e helpers on the path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monitoring"))
import monitoring  # noqa: E402

CLUSTER = "pair"
MISSES = "CorosyncScheduleMisses"
CONSENSUS = "CorosyncConsensusBelowToken"
# The other alerts of the node (its exporter reads a saved cluster, and a stopped Corosync
# fails scrapes) are other tests' business.
WATCHED = (MISSES, CONSENSUS)
# Bounds for a loaded machine; every wait ends as soon as its event is seen.
SETTLE = 60
# The rule's window, and how far from its end promtool looks on either side.
WINDOW = 3600
MARGIN = 30


class CorosyncPairAlertsTest(unittest.TestCase):
    @contextlib.contextmanager
    def prometheus(self, pair):
        """A Prometheus scraping node A's exporter with the rules, stopped before the pair is."""
        exp = pair.exporter(0)
        exp.wait_listening()
        prom = NodePrometheus(NAMESPACES[0],
                              monitoring.prometheus_config({"127.0.0.1:%d" % exp.port: CLUSTER}, "2s"),
                              {"alerts.yaml": monitoring.rules_for_test_server("1s")})
        try:
            yield prom
        finally:
            prom.close()

    def watched(self, prom):
        """{(alert, state): value} of the watched alerts."""
        return {(a["labels"]["alertname"], a["state"]): float(a["value"]) for a in prom.alerts()
                if a["labels"].get("cluster") == CLUSTER and a["labels"]["alertname"] in WATCHED}

    def wait_evaluated(self, prom, shown):
        """Until a query answers, then until the rules have seen that scrape."""
        self.assertTrue(prom.poll(lambda: prom.query(shown), SETTLE), "never scraped: %s\n%s" % (shown, prom.log()))
        scraped = time.time()
        self.assertTrue(prom.poll(lambda: prom.evaluated_since(scraped), SETTLE))

    def wait_alerts(self, prom, expected, what):
        """Until the watched alerts are expected, {alert: value}, all firing."""
        want = {(name, "firing"): v for name, v in expected.items()}
        seen = []

        def as_expected():
            seen[:] = [self.watched(prom)]
            return seen[0] == want

        self.assertTrue(prom.poll(as_expected, SETTLE), "%s: %s\n%s" % (what, seen and seen[0], prom.log()))

    def test_consensus_below_one_point_two_tokens_fires(self):
        with Pair(totem_extra=["consensus: 1100"]) as pair, self.prometheus(pair) as prom:
            # Corosync keeps what it was given (token 1000 ms).
            got = pair.in_node(0, "corosync-cmapctl", "-g", "runtime.config.totem.consensus").stdout
            self.assertEqual(int(got.rsplit("=", 1)[1]), 1100, got)
            self.wait_alerts(prom, {CONSENSUS: 1100}, "consensus 1100 ms against a token of 1000 ms")

    def test_schedule_miss_fires_and_clears_an_hour_later(self):
        with Pair() as pair, self.prometheus(pair) as prom:
            # Corosync's default consensus, 1.2 times the token, is sound.
            self.wait_evaluated(prom, "corosync_totem_consensus_timeout_seconds == 1.2")
            self.assertNotIn(CONSENSUS, {name for name, _ in self.watched(prom)})

            stopped = time.time()
            pair.signal(0, signal.SIGSTOP)
            try:
                # Stopped for twice the token: the condition itself, not a wait for something.
                time.sleep(2.0)
            finally:
                pair.signal(0, signal.SIGCONT)
            self.wait_evaluated(prom, "corosync_schedule_miss_last_timestamp_seconds > %f" % stopped)
            (_, delay), = prom.query("corosync_schedule_miss_last_delay_seconds")
            self.assertGreater(delay, 1.0)
            self.wait_alerts(prom, {MISSES: delay}, "after a stop of 2 s")
            self.assertEqual(monitoring.unfilled_annotations(prom.alerts()), [])

            scraped = {name: prom.query(name)[0] for name in
                       ("corosync_schedule_miss_last_timestamp_seconds", "corosync_schedule_miss_last_delay_seconds")}
        self.assert_clears_after_the_hour(scraped)

    def assert_clears_after_the_hour(self, scraped):
        """promtool over the scraped series, moved back in time by whole seconds (the rule
        compares the miss's time with time() alone, so a shift of both changes nothing): the
        rule holds MARGIN seconds before the hour since the miss is up and not MARGIN after."""
        (labels, stamp), (delay_labels, delay) = scraped.values()
        shift = int(stamp) - 2 * MARGIN
        start = stamp - shift

        def selector(name, labels):
            return "%s{%s}" % (name, ",".join('%s="%s"' % (k, v) for k, v in sorted(labels.items())
                                              if k != "__name__"))

        def series(name, labels, value):
            # One sample a minute, for longer than the hour and its margin.
            return {"series": selector(name, labels), "values": "%r+0x%d" % (value, (WINDOW + 10 * MARGIN) // 60)}

        (rule,) = [r for r in monitoring.rules() if r["alert"] == MISSES]
        before, after = int(start + WINDOW - MARGIN), int(start + WINDOW + MARGIN)
        delay_name = "corosync_schedule_miss_last_delay_seconds"
        test = {
            "rule_files": [os.path.abspath(monitoring.ALERTS)],
            "evaluation_interval": "1m",
            "tests": [{
                "interval": "1m",
                "input_series": [series("corosync_schedule_miss_last_timestamp_seconds", labels, start),
                                 series(delay_name, delay_labels, delay)],
                "promql_expr_test": [
                    {"expr": rule["expr"], "eval_time": "%ds" % before,
                     "exp_samples": [{"labels": selector(delay_name, delay_labels), "value": delay}]},
                    {"expr": rule["expr"], "eval_time": "%ds" % after, "exp_samples": []}],
                "alert_rule_test": [{"alertname": MISSES, "eval_time": "%ds" % (after + 60), "exp_alerts": []}],
            }],
        }
        with tempfile.TemporaryDirectory(prefix="corvane-pair-rules-") as tmp:
            path = os.path.join(tmp, "clears_test.yaml")
            with open(path, "w") as f:
                yaml.safe_dump(test, f, sort_keys=False)
            run = subprocess.run(["promtool", "test", "rules", path], capture_output=True, text=True, timeout=60,
                                 stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
