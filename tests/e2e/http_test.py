"""What the real binary answers over HTTP."""

import datetime
import json
import os
import time
import unittest

from helpers import ExporterTestCase


class HealthTest(ExporterTestCase):
    def test_health_document(self):
        exp = self.start()
        exp.wait_listening()
        for method in ("GET", "POST"):
            status, headers, body = exp.request(method, "/healthz")
            self.assertEqual(status, 200)
            self.assertEqual(headers["content-type"], "application/json")
            self.assertTrue(body.endswith(b"}\n"))
            doc = json.loads(body)
            self.assertEqual(list(doc), ["status", "message", "timestamp", "version"])
            self.assertEqual(doc["status"], "ok")
            self.assertEqual(doc["message"], "corvane is running normally.")
            self.assertEqual(doc["version"], "1.0.0")
            self.assertTrue(doc["timestamp"].endswith("Z"))
            stamp = datetime.datetime.fromisoformat(doc["timestamp"][:19] + "+00:00")
            age = datetime.datetime.now(datetime.timezone.utc) - stamp
            self.assertLess(abs(age.total_seconds()), 60)
        status, headers, body = exp.request("HEAD", "/healthz")
        self.assertEqual(status, 200)
        self.assertEqual(body, b"")

    def test_scrape_of_a_saved_cluster(self):
        exp = self.start()
        exp.wait_listening()
        status, headers, body = exp.request("GET", "/metrics")
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("text/plain; version=0.0.4"))
        text = body.decode()
        self.assertIn('pacemaker_scrape_collector_success{collector="crm_mon"} 1', text)
        self.assertIn("pacemaker_", text.replace("pacemaker_scrape_", ""))


class RateLimitTest(ExporterTestCase):
    def test_scrape_past_the_bucket_is_refused(self):
        # The default bucket of 100, refilled too slowly to matter here: a
        # one-second refill would let a slow (sanitized, loaded) run pass 200.
        # The stand-in's tool prints the saved document, far faster than crm_mon reads a CIB file.
        exp = self.start_standin(args=["--use_ratelimit", "--rate_limit_interval", "1h"])
        exp.wait_listening()
        passed = 0
        refused = None
        for _ in range(200):
            status, headers, body = exp.request("GET", "/metrics")
            if status == 429:
                refused = (headers, body)
                break
            self.assertEqual(status, 200)
            passed += 1
        self.assertIsNotNone(refused, "no scrape was refused")
        self.assertEqual(passed, 100)

        headers, body = refused
        self.assertEqual(headers["content-type"], "application/json")
        self.assertTrue(body.endswith(b"}\n"))
        doc = json.loads(body)
        self.assertEqual(list(doc), ["error", "message", "status", "timestamp", "path"])
        self.assertEqual(doc["error"], "Too Many Requests")
        self.assertEqual(doc["message"], "rate limit exceeded: rate limited")
        self.assertEqual(doc["status"], 429)
        self.assertEqual(doc["path"], "/metrics")

        status, _, _ = exp.request("GET", "/healthz")
        self.assertEqual(status, 200)
        self.assertInOrder(exp.stdout.text(), ["Rate limiting enabled", "HTTP server configured successfully"])

    def test_a_tiny_interval_costs_nothing_while_idle(self):
        # Both idle through the same three seconds.
        intervals = ("1us", "1ns")
        started = {}
        for interval in intervals:
            exp = self.start(args=["--use_ratelimit", "--rate_limit_interval", interval, "--rate_limit_size", "1"])
            exp.wait_listening()
            started[interval] = exp
        before = {interval: cpu_seconds(exp.pid) for interval, exp in started.items()}
        time.sleep(3)
        idle = {interval: cpu_seconds(exp.pid) - before[interval] for interval, exp in started.items()}
        for interval in intervals:
            with self.subTest(interval):
                exp = started[interval]
                # A bucket of one, refilled long before the next scrape.
                for _ in range(3):
                    self.assertEqual(exp.request("GET", "/metrics")[0], 200)
                # A refill task that wakes every nanosecond costs a good part of a core.
                self.assertLess(idle[interval], 0.15, "CPU seconds used in 3 idle seconds")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


if __name__ == "__main__":
    unittest.main()
