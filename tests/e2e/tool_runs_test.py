"""How requests share, bound and give up runs of the status tool, against the
stand-in build (the shipped program with only the tool's path changed)."""

import os
import socket
import struct
import tempfile
import threading
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

from helpers import (PROCESS_PREFIX, ExporterTestCase, children, report, rss_kb, sanitized, settle, thread_count, together,
                     wait_until)


def samples(body):
    """{(name, labels)} -> value, without the duration that differs from scrape to scrape."""
    out = {}
    for family in text_string_to_metric_families(body.decode()):
        for s in family.samples:
            if s.name != "pacemaker_scrape_collector_duration_seconds" and not s.name.startswith(PROCESS_PREFIX):
                out[(s.name, tuple(sorted(s.labels.items())))] = s.value
    return out


def success_of(body):
    """The crm_mon collector's success (the drbd one, on a node without DRBD, always succeeds)."""
    return [v for (name, labels), v in samples(body).items()
            if name == "pacemaker_scrape_collector_success" and labels == (("collector", "crm_mon"),)]


class ToolRunsTestCase(ExporterTestCase):
    def setUp(self):
        super().setUp()
        self.tmp = tempfile.TemporaryDirectory(prefix="corvane-runs-")
        self.addCleanup(self.tmp.cleanup)
        self.counter = os.path.join(self.tmp.name, "runs")
        # Runs of a stand-in given STANDIN_GATE wait until open_gate().
        self.gate = os.path.join(self.tmp.name, "gate")

    def runs(self):
        try:
            with open(self.counter) as f:
                return len(f.readlines())
        except FileNotFoundError:
            return 0

    def open_gate(self):
        open(self.gate, "w").close()

    def start_counted(self, env=None, config_lines=(), level="info"):
        exp = self.start_standin(env={"STANDIN_COUNT": self.counter, **(env or {})}, config_lines=config_lines,
                                 log_lines=["level: " + level])
        exp.wait_listening()
        return exp


class SharedRunsTest(ToolRunsTestCase):
    def test_concurrent_scrapes_share_one_run_unless_told_not_to(self):
        full = None
        for share, want_runs in ((True, 1), (False, 4)):
            with self.subTest(share_tool_runs=share):
                if os.path.exists(self.gate):
                    os.remove(self.gate)
                exp = self.start_counted({"STANDIN_GATE": self.gate}, ["share_tool_runs: %s" % str(share).lower()],
                                         level="debug")
                before = self.runs()
                joined = lambda: exp.stdout.text().count("Waiting for the crm_mon run in progress")
                done = []
                sender = threading.Thread(target=lambda: done.append(together(exp, "/metrics", 4)), daemon=True)
                sender.start()
                # The gate opens once all four are in: one run and three waiting for it, or four runs.
                self.assertTrue(wait_until(lambda: self.runs() - before + joined() == 4, 20),
                                (self.runs() - before, joined()))
                self.open_gate()
                sender.join(60)
                self.assertTrue(done, "the scrapes never ended")
                results = done[0]
                self.assertEqual(self.runs() - before, want_runs)
                for r in results:
                    self.assertIsInstance(r, tuple, r)
                    self.assertEqual(r[0], 200)
                    self.assertEqual(success_of(r[2]), [1])
                    # Each waiting scrape decodes and exposes on its own: every sample, in every answer.
                    full = full or samples(r[2])
                    self.assertEqual(samples(r[2]), full)
                self.assertGreater(len(full), 50)
                exp.close()

    def test_a_scrape_after_the_run_ended_runs_the_tool_again(self):
        exp = self.start_counted()
        for expected in (1, 2):
            status, _, body = exp.request("GET", "/metrics")
            self.assertEqual(status, 200)
            self.assertEqual(success_of(body), [1])
            self.assertEqual(self.runs(), expected)

    def test_concurrent_xml_requests_stay_within_the_bounds(self):
        exp = self.start_counted({"STANDIN_SLEEP": "1"})
        base_threads = thread_count(exp.pid)
        most_threads = [base_threads]
        stop = threading.Event()

        def watch():
            while not stop.is_set():
                most_threads.append(thread_count(exp.pid))
                time.sleep(0.05)

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        results = together(exp, "/xml", 200)
        stop.set()
        watcher.join(5)
        statuses = [r[0] if isinstance(r, tuple) else repr(r) for r in results]
        answered = statuses.count(200)
        refused = statuses.count(503)
        self.assertEqual(answered + refused, 200, statuses)
        self.assertGreater(answered, 0)
        self.assertLessEqual(answered, 40 * self.runs())
        for r in results:
            if r[0] == 503:
                self.assertEqual(r[2], b"Limit of concurrent requests reached (40), try again later.\n")
        # One run per overlapping period, not one per request.
        self.assertLessEqual(self.runs(), 5)
        report("200 concurrent /xml", runs=self.runs(), answered=answered, refused=refused,
               threads_base=base_threads, threads_most=max(most_threads))


class GivenUpRequestsTest(ToolRunsTestCase):
    def test_clients_that_reset_at_once_cause_a_handful_of_runs(self):
        exp = self.start_counted({"STANDIN_SLEEP": "2"})
        for _ in range(150):
            sock = socket.create_connection(("127.0.0.1", exp.port), timeout=5)
            sock.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
            # Closing with a zero linger resets the connection.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            sock.close()
        # Each request ends as a failed scrape or a refusal; every abandoned run is killed.
        ended = lambda: (exp.stdout.text().count("crm_mon collector failed")
                         + exp.stdout.text().count("Request failed"))
        self.assertTrue(wait_until(lambda: ended() >= 150, 30), ended())
        self.assertEqual(settle(lambda: children(exp.pid), [], timeout=15), [])
        flood_runs = self.runs()
        started = time.monotonic()
        status, _, body = exp.request("GET", "/metrics", timeout=20)
        took = time.monotonic() - started
        self.assertEqual(status, 200)
        self.assertEqual(success_of(body), [1])
        # How many runs the flood makes depends on how its resets interleave with the runs
        # (a handful on a quiet machine, more under a sanitizer); a run per abandoned
        # request would be 150.
        self.assertLessEqual(flood_runs, 15)
        report("150 resetting clients", runs=flood_runs, next_scrape_s=round(took, 2))


class BoundedOutputTest(ToolRunsTestCase):
    def test_endless_output_fails_the_scrape_and_memory_returns(self):
        exp = self.start_counted({"STANDIN_ENDLESS": "1"}, ["crm_mon_output_limit: 32MiB"])
        base = rss_kb(exp.pid)
        for _ in range(3):
            status, _, body = exp.request("GET", "/metrics", timeout=30)
            self.assertEqual(status, 200)
            self.assertEqual(success_of(body), [0])
        self.assertIn("output exceeds crm_mon_output_limit (32MiB)", exp.stdout.text())
        after = rss_kb(exp.pid)
        # A sanitizer's quarantine and shadow memory hold about 20 MB more for a while; a kept
        # 32 MiB buffer on top of that still exceeds the looser bound.
        self.assertLess(after, base + (48 if sanitized(exp.pid) else 16) * 1024)
        report("endless output", rss_base_kb=base, rss_after_kb=after)


if __name__ == "__main__":
    unittest.main()
