"""The exporter's own process_* families, read against what /proc says of the running program, and
their switch."""

import http.client
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

from helpers import PROCESS_PREFIX, ExporterTestCase, fd_count, rss_kb

HELP = {
    "process_cpu_seconds": "Total user and system CPU time spent in seconds.",
    "process_open_fds": "Number of open file descriptors.",
    "process_max_fds": "Maximum number of open file descriptors.",
    "process_virtual_memory_bytes": "Virtual memory size in bytes.",
    "process_virtual_memory_max_bytes": "Maximum amount of virtual memory available in bytes.",
    "process_resident_memory_bytes": "Resident memory size in bytes.",
    "process_start_time_seconds": "Start time of the process since unix epoch in seconds.",
}


def process_samples(body):
    """{sample name: value} of the process_* families, and {family name: (help, type)}."""
    samples, families = {}, {}
    for f in text_string_to_metric_families(body.decode()):
        if f.name.startswith(PROCESS_PREFIX):
            families[f.name] = (f.documentation, f.type)
            for s in f.samples:
                samples[s.name] = s.value
    return samples, families


class ProcessMetricsTest(ExporterTestCase):
    def scrape(self, exp):
        status, _, body = exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(status, 200, body[:300])
        return process_samples(body)

    def test_every_sample_matches_the_running_program(self):
        exp = self.start()
        exp.wait_listening()
        started = time.time()
        samples, families = self.scrape(exp)
        self.assertEqual(families, {name: (text, "counter" if name == "process_cpu_seconds" else "gauge")
                                    for name, text in HELP.items()})

        # Started a moment ago (the clock tick of /proc rounds down to 10 ms).
        self.assertLess(abs(samples["process_start_time_seconds"] - started), 30)
        rss = rss_kb(exp.pid) * 1024
        self.assertLess(abs(samples["process_resident_memory_bytes"] - rss), 0.2 * rss, (samples, rss))
        self.assertGreater(samples["process_virtual_memory_bytes"], samples["process_resident_memory_bytes"])
        self.assertGreaterEqual(samples["process_max_fds"], samples["process_open_fds"])

        # Work shows in the CPU seconds: scrape until it has grown, a bounded number of times.
        first = samples["process_cpu_seconds_total"]
        grown = first
        for _ in range(500):
            grown = self.scrape(exp)[0]["process_cpu_seconds_total"]
            if grown > first:
                break
        self.assertGreater(grown, first)

    def test_open_descriptors_are_those_in_proc(self):
        # No collector runs a tool, so no pipe comes and goes while the descriptors are counted.
        exp = self.start(args=["--collector.disable-defaults", "--collector.process"])
        exp.wait_listening()
        conn = http.client.HTTPConnection("127.0.0.1", exp.port, timeout=30)
        self.addCleanup(conn.close)
        counted = []
        # The scrape's connection stays open, so it is counted in both; a descriptor of a moment
        # (a connection being closed) may make one look differ: a few tries.
        for _ in range(5):
            conn.request("GET", "/metrics")
            resp = conn.getresponse()
            samples, _ = process_samples(resp.read())
            counted.append((samples["process_open_fds"], fd_count(exp.pid)))
            if counted[-1][0] == counted[-1][1]:
                break
        self.assertEqual(counted[-1][0], counted[-1][1], counted)

    def test_the_switch(self):
        cases = [
            # (command line, configuration lines, whether process_* is served)
            ([], [], True),
            (["--no-collector.process"], [], False),
            ([], ["collectors:", "  process:", "    enabled: false"], False),
            (["--collector.process"], ["collectors:", "  process:", "    enabled: false"], True),
            (["--collector.disable-defaults"], [], False),
            (["--collector.disable-defaults"], ["collectors:", "  process:", "    enabled: true"], True),
        ]
        for args, config_lines, served in cases:
            with self.subTest(args=args, config=config_lines):
                exp = self.start(args=args, config_lines=config_lines)
                exp.wait_listening()
                samples, _ = self.scrape(exp)
                self.assertEqual(bool(samples), served, samples)
                if served:
                    self.assertEqual(len(samples), len(HELP))
                exp.close()


if __name__ == "__main__":
    unittest.main()
