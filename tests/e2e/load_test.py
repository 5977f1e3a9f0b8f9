"""Sustained mixed traffic and oversized status documents against the real binary.

Every loop here is bounded in time and in count; traffic stays on loopback.
Figures (requests, latencies, RSS, descriptors, threads) are printed for the
record; only leaks and wrong answers fail a test.
"""

import http.client
import os
import tempfile
import threading
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

from helpers import (FIXTURES, ExporterTestCase, children, fd_count, peak_rss_kb, report, rss_kb, sanitized,
                     settle, thread_count)

# Some thirty thousand requests on a plain build, a few thousand under a sanitizer: enough for a
# leak to show past the warm-up quarter. A soak run sets more.
LOAD_SECONDS = float(os.environ.get("CORVANE_LOAD_SECONDS", "6"))
SCRAPERS = 6
MAX_REQUESTS_PER_WORKER = 100000

# What each path answers with a saved cluster: the tool refuses its HTML page then.
EXPECTED_STATUS = {"/metrics": 200, "/xml": 200, "/html": 503, "/healthz": 200}


class Worker(threading.Thread):
    """Requests paths in turn until the stop time; keep_alive reuses one connection."""

    def __init__(self, port, paths, stop_at, keep_alive):
        super().__init__(daemon=True)
        self.port, self.paths, self.stop_at, self.keep_alive = port, paths, stop_at, keep_alive
        self.results = []  # (path, status, seconds)
        self.failures = []

    def run(self):
        conn = None
        for i in range(MAX_REQUESTS_PER_WORKER):
            if time.monotonic() >= self.stop_at:
                break
            path = self.paths[i % len(self.paths)]
            started = time.monotonic()
            try:
                if conn is None:
                    conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=40)
                conn.request("GET", path)
                resp = conn.getresponse()
                resp.read()
                self.results.append((path, resp.status, time.monotonic() - started))
                if not self.keep_alive or resp.will_close:
                    conn.close()
                    conn = None
            except (OSError, http.client.HTTPException) as e:
                self.failures.append((path, repr(e)))
                if conn is not None:
                    conn.close()
                conn = None
        if conn is not None:
            conn.close()


def percentile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))] if values else 0


class MixedLoadTest(ExporterTestCase):
    def test_mixed_traffic_leaves_nothing_behind(self):
        exp = self.start(log_lines=["level: warn"])
        exp.wait_listening()
        for path, status in EXPECTED_STATUS.items():
            self.assertEqual(exp.request("GET", path, timeout=30)[0], status, path)
        settle(lambda: len(children(exp.pid)), 0)
        base_fds, base_threads, base_rss = fd_count(exp.pid), thread_count(exp.pid), rss_kb(exp.pid)

        started = time.monotonic()
        stop_at = started + LOAD_SECONDS
        workers = [Worker(exp.port, ["/metrics"], stop_at, keep_alive=i % 2 == 0) for i in range(SCRAPERS)]
        workers.append(Worker(exp.port, ["/xml", "/html", "/healthz"], stop_at, keep_alive=False))
        workers.append(Worker(exp.port, ["/healthz"], stop_at, keep_alive=True))
        for w in workers:
            w.start()

        peak_fds = peak_threads = peak_children = 0
        mid_rss = None
        while any(w.is_alive() for w in workers) and time.monotonic() < stop_at + 60:
            peak_fds = max(peak_fds, fd_count(exp.pid))
            peak_threads = max(peak_threads, thread_count(exp.pid))
            peak_children = max(peak_children, len(children(exp.pid)))
            if mid_rss is None and time.monotonic() - started > LOAD_SECONDS / 4:
                mid_rss = rss_kb(exp.pid)
            time.sleep(0.2)
        for w in workers:
            w.join(timeout=5)
            self.assertFalse(w.is_alive(), "a worker is still waiting for an answer")
        end_rss = rss_kb(exp.pid)

        results = [r for w in workers for r in w.results]
        failures = [f for w in workers for f in w.failures]
        self.assertEqual(failures, [])
        wrong = [(p, s) for p, s, _ in results if s != EXPECTED_STATUS[p]]
        self.assertEqual(wrong, [])
        scrapes = [t for p, _, t in results if p == "/metrics"]
        self.assertGreater(len(scrapes), 0)

        fds = settle(lambda: fd_count(exp.pid), base_fds)
        # Idle handler threads stay for a few seconds for the next request.
        threads = settle(lambda: thread_count(exp.pid), base_threads, timeout=20)
        left = settle(lambda: children(exp.pid), [])
        report("mixed load", seconds=LOAD_SECONDS, requests=len(results), scrapes=len(scrapes),
               scrape_p50_ms=round(percentile(scrapes, 0.5) * 1000), scrape_p99_ms=round(percentile(scrapes, 0.99) * 1000),
               scrape_max_ms=round(max(scrapes) * 1000),
               healthz_max_ms=round(max(t for p, _, t in results if p == "/healthz") * 1000),
               rss_kb_base=base_rss, rss_kb_mid=mid_rss, rss_kb_end=end_rss, rss_kb_peak=peak_rss_kb(exp.pid),
               fds_base=base_fds, fds_peak=peak_fds, fds_after=fds,
               threads_base=base_threads, threads_peak=peak_threads, threads_after=threads,
               children_peak=peak_children)
        self.assertLessEqual(fds, base_fds)
        self.assertLessEqual(threads, base_threads)
        self.assertEqual(left, [], "children left behind (pid, state, command)")
        # A leak shows as steady growth after the warm-up quarter; allocator slack does not.
        # The thread sanitizer's shadow memory climbs to the same plateau (about
        # 155 MB) whenever the quarter mark falls, so there it says nothing.
        if mid_rss is not None and not sanitized(exp.pid, ("libtsan",)):
            self.assertLess(end_rss, mid_rss * 1.5 + 16 * 1024)

        status, _, _ = exp.request("GET", "/healthz")
        self.assertEqual(status, 200)


def write_wide_document(path, target_bytes):
    """The sample cluster with target_bytes of elements the decoder does not know inside its root."""
    with open(os.path.join(FIXTURES, "xml", "sample-cluster.xml"), "rb") as f:
        sample = f.read()
    head, _, tail = sample.rpartition(b"</crm_mon>")
    item = b'  <vendor_extension kind="padding" value="%s"><detail note="x"/></vendor_extension>\n' % (b"v" * 64)
    block = item * 1000
    with open(path, "wb") as f:
        f.write(head)
        written = len(head)
        while written < target_bytes:
            f.write(block)
            written += len(block)
        f.write(b"</crm_mon>" + tail)


def write_deep_document(path, depth):
    with open(path, "wb") as f:
        f.write(b'<crm_mon version="2.1.5">')
        f.write(b"<n>" * depth)
        f.write(b"</n>" * depth)
        f.write(b"</crm_mon>\n")


class OversizedDocumentTest(ExporterTestCase):
    """A status tool that prints far more than a cluster ever does."""

    def scrape_document(self, writer, *args):
        tmp = tempfile.TemporaryDirectory(prefix="corvane-doc-")
        self.addCleanup(tmp.cleanup)
        doc = os.path.join(tmp.name, "status.xml")
        writer(doc, *args)
        exp = self.start_standin(env={"STANDIN_XML": doc}, log_lines=["level: warn"])
        exp.wait_listening()
        base_rss = rss_kb(exp.pid)
        started = time.monotonic()
        status, _, body = exp.request("GET", "/metrics", timeout=60)
        elapsed = time.monotonic() - started
        self.assertEqual(status, 200)
        self.assertIsNone(exp.proc.poll(), "the exporter ended")
        success = [s.value for f in text_string_to_metric_families(body.decode()) for s in f.samples
                   if s.name == "pacemaker_scrape_collector_success" and s.labels["collector"] == "crm_mon"]
        self.assertIn(success, ([0], [1]))
        self.assertEqual(exp.request("GET", "/healthz")[0], 200)
        return exp, dict(doc_mb=round(os.path.getsize(doc) / 1e6, 1), seconds=round(elapsed, 2), success=success[0],
                         rss_kb_base=base_rss, rss_kb_after=rss_kb(exp.pid), rss_kb_peak=peak_rss_kb(exp.pid)), body

    def test_fifty_megabytes_of_unknown_elements(self):
        exp, figures, body = self.scrape_document(write_wide_document, 50 * 1000 * 1000)
        report("50 MB document", **figures)
        # The unknown elements are skipped; the cluster inside is still read.
        self.assertEqual(figures["success"], 1)
        self.assertIn(b'pacemaker_node_standby{name="node3"} 1', body)
        # The whole document is held once as tool output; a few copies more would show a fault.
        self.assertLess(figures["rss_kb_peak"], 1024 * 1024)

    def test_hundred_thousand_nested_elements(self):
        exp, figures, _ = self.scrape_document(write_deep_document, 100000)
        report("100,000 nested elements", **figures)
        self.assertLess(figures["rss_kb_peak"], 512 * 1024)


def write_many_nodes_document(path, nodes):
    """The sample cluster with its nodes replaced by `nodes` plain members."""
    with open(os.path.join(FIXTURES, "xml", "sample-cluster.xml")) as f:
        sample = f.read()
    start, end = sample.index("  <nodes>\n"), sample.index("  </nodes>\n")
    node = ('    <node name="n%d" id="%d" online="true" standby="false" standby_onfail="false" maintenance="false" '
            'pending="false" unclean="false" health="green" shutdown="false" expected_up="true" is_dc="false" '
            'resources_running="0" type="member"/>\n')
    with open(path, "w") as f:
        f.write(sample[:start] + "  <nodes>\n")
        for i in range(nodes):
            f.write(node % (i, i + 10))
        f.write(sample[end:])


class MemoryAfterAnOutsizedScrapeTest(ExporterTestCase):
    def test_memory_goes_back_to_the_system(self):
        tmp = tempfile.TemporaryDirectory(prefix="corvane-doc-")
        self.addCleanup(tmp.cleanup)
        doc = os.path.join(tmp.name, "status.xml")
        big = os.path.join(tmp.name, "big.xml")
        ordinary = os.path.join(FIXTURES, "xml", "sample-cluster.xml")
        write_many_nodes_document(big, 100000)
        # The stand-in prints whatever the file holds at each run.
        os.symlink(ordinary, doc)
        exp = self.start_standin(env={"STANDIN_XML": doc}, log_lines=["level: info"])
        exp.wait_listening()
        if sanitized(exp.pid):
            self.skipTest("the sanitizer's allocator decides itself when memory goes back")
        for _ in range(5):
            self.assertEqual(exp.request("GET", "/metrics")[0], 200)
        usual = rss_kb(exp.pid)

        os.replace(big, doc)
        status, _, body = exp.request("GET", "/metrics", timeout=120)
        self.assertEqual(status, 200)
        self.assertIn(b'pacemaker_node_online{name="n99999"} 1', body)
        del body
        peak = peak_rss_kb(exp.pid)
        after_big = rss_kb(exp.pid)

        os.remove(doc)
        os.symlink(ordinary, doc)
        for _ in range(3):
            self.assertEqual(exp.request("GET", "/metrics")[0], 200)
        after = rss_kb(exp.pid)
        report("outsized scrape", rss_kb_usual=usual, rss_kb_peak=peak, rss_kb_after_big=after_big,
               rss_kb_after=after)
        # The document must have needed far more than the usual for the check to mean anything.
        self.assertGreater(peak, 8 * usual)
        self.assertLess(after_big, 2 * usual + 16 * 1024)
        self.assertLess(after, 2 * usual + 16 * 1024)


if __name__ == "__main__":
    unittest.main()
