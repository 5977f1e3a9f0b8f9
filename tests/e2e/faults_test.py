"""Faults around the exporter: a hanging tool, slow or silent clients, a signal
mid-scrape, a log file that cannot be written.

Every wait is bounded; the idle and write time-limit cases take over a minute
between them and run only with CORVANE_SLOW_TESTS=1.
"""

import http.client
import os
import re
import resource
import select
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

from helpers import ExporterTestCase, children, fd_count, report, sanitized, settle, wait_until

SLOW = os.environ.get("CORVANE_SLOW_TESTS") == "1"
# The start of one record in the configured line format.
LINE_RECORD = re.compile(r"\[(TRACE|DEBUG|INFO|WARNING|ERROR|FATAL|PANIC)\] \d{4}-\d\d-\d\dT")
READ_LIMIT = 15
WRITE_LIMIT = 15
IDLE_LIMIT = 60


def success_of(body):
    """The crm_mon collector's success (the drbd one, on a node without DRBD, always succeeds)."""
    return [s.value for f in text_string_to_metric_families(body.decode()) for s in f.samples
            if s.name == "pacemaker_scrape_collector_success" and s.labels["collector"] == "crm_mon"]


class Background(threading.Thread):
    """One request on its own thread: .result is (status, headers, body) or the exception."""

    def __init__(self, exp, path, timeout=30, headers=None):
        super().__init__(daemon=True)
        self.exp, self.path, self.timeout, self.headers = exp, path, timeout, headers
        self.result = None

    def run(self):
        try:
            self.result = self.exp.request("GET", self.path, headers=self.headers, timeout=self.timeout)
        except Exception as e:  # reported by the test that reads .result
            self.result = e


class HangingToolTest(ExporterTestCase):
    def answer_hanging(self, exp, headers=None):
        """A scrape and an /xml request against a hanging tool: (seconds until both answered, scrape, view)."""
        exp.wait_listening()
        base_fds = fd_count(exp.pid)
        started = time.monotonic()
        scrape = Background(exp, "/metrics", timeout=40, headers=headers)
        view = Background(exp, "/xml", timeout=40, headers=headers)
        scrape.start()
        view.start()
        # Both wait for the one hanging run; the server still answers at once.
        self.assertTrue(wait_until(lambda: len(children(exp.pid)) == 1, 5), children(exp.pid))
        health_started = time.monotonic()
        self.assertEqual(exp.request("GET", "/healthz", timeout=5)[0], 200)
        self.assertLess(time.monotonic() - health_started, 2)
        scrape.join(40)
        view.join(40)
        elapsed = time.monotonic() - started
        for request in (scrape, view):
            self.assertIsInstance(request.result, tuple, request.result)
        status, _, body = scrape.result
        self.assertEqual(status, 200)
        self.assertEqual(success_of(body), [0])
        status, _, body = view.result
        self.assertEqual(status, 503)
        self.assertTrue(body.startswith(b"Couldn't create crm_mon execution failed: "), body)
        self.assertEqual(settle(lambda: children(exp.pid), []), [])
        self.assertLessEqual(settle(lambda: fd_count(exp.pid), base_fds), base_fds)
        return elapsed

    def test_shipped_limits_answer_before_the_write_limit(self):
        # Nothing but the server's 15 s write limit bounds the wait: the answer
        # must come before it cuts the connection.
        exp = self.start_standin(env={"STANDIN_SLEEP": "20"}, log_lines=["level: info"])
        elapsed = self.answer_hanging(exp)
        self.assertGreaterEqual(elapsed, WRITE_LIMIT - 2.5)
        self.assertLess(elapsed, WRITE_LIMIT)
        report("tool sleeping 20 s, shipped limits", answered_after_s=round(elapsed, 2))

    def test_time_limits_from_the_configuration_and_the_scraper(self):
        cases = [
            ("crm_mon_timeout", ["crm_mon_timeout: 1s"], None, 1),
            ("scraper's header", [], {"X-Prometheus-Scrape-Timeout-Seconds": "2"}, 1.5),
        ]
        for name, config, headers, want in cases:
            with self.subTest(name):
                exp = self.start_standin(env={"STANDIN_SLEEP": "hang"}, config_lines=config,
                                         log_lines=["level: info"])
                elapsed = self.answer_hanging(exp, headers)
                self.assertGreaterEqual(elapsed, want - 0.2)
                self.assertLess(elapsed, want + 3)
                exp.close()


class SlowClientTest(ExporterTestCase):
    def healthz_seconds(self, exp):
        started = time.monotonic()
        status, _, _ = exp.request("GET", "/healthz", timeout=10)
        self.assertEqual(status, 200)
        return time.monotonic() - started

    def test_a_trickled_request_is_cut_at_the_read_limit(self):
        exp = self.start(log_lines=["level: info"])
        exp.wait_listening()
        sock = socket.create_connection(("127.0.0.1", exp.port), timeout=5)
        self.addCleanup(sock.close)
        request = b"GET /healthz HTTP/1.1\r\nHost: x\r\n" + b"X-Slow: " + b"a" * 200
        started = time.monotonic()
        cut_after = None
        health = []
        for i in range(len(request)):
            if time.monotonic() - started > READ_LIMIT + 10:
                break
            ready, _, _ = select.select([sock], [], [], 0.25)
            if ready:
                try:
                    sock.recv(4096)
                except OSError:
                    pass
                cut_after = time.monotonic() - started
                break
            try:
                sock.send(request[i : i + 1])
            except OSError:
                cut_after = time.monotonic() - started
                break
            if i in (8, 30):
                health.append(self.healthz_seconds(exp))
        self.assertIsNotNone(cut_after, "the connection was never cut")
        self.assertGreater(cut_after, READ_LIMIT - 2)
        self.assertLess(cut_after, READ_LIMIT + 5)
        self.assertLess(max(health), 3)
        report("trickled request", cut_after_s=round(cut_after, 2), healthz_max_s=round(max(health), 3))

    def test_idle_keep_alive_connections_do_not_delay_others(self):
        exp = self.start(log_lines=["level: info"])
        exp.wait_listening()
        # The probe connections of wait_listening may still be closing.
        base_fds = settle(lambda: fd_count(exp.pid), 0, 1)
        conns = []
        self.addCleanup(lambda: [c.close() for c in conns])
        for _ in range(200):
            conn = http.client.HTTPConnection("127.0.0.1", exp.port, timeout=10)
            conn.request("GET", "/healthz")
            resp = conn.getresponse()
            resp.read()
            self.assertEqual(resp.status, 200)
            self.assertFalse(resp.will_close)
            conns.append(conn)
        self.assertLess(self.healthz_seconds(exp), 3)
        held_fds = fd_count(exp.pid)
        self.assertGreaterEqual(held_fds, base_fds + 200)

        if SLOW:
            started = time.monotonic()
            socks = [c.sock for c in conns]
            open_socks = set(range(len(socks)))
            first_cut = None
            while open_socks and time.monotonic() - started < IDLE_LIMIT + 20:
                ready, _, _ = select.select([socks[i] for i in open_socks], [], [], 1)
                for s in ready:
                    try:
                        closed = s.recv(1) == b""
                    except OSError:
                        closed = True
                    if closed:
                        open_socks.discard(socks.index(s))
                        first_cut = first_cut or time.monotonic() - started
                if int(time.monotonic() - started) % 20 == 0:
                    self.assertLess(self.healthz_seconds(exp), 3)
            all_cut = time.monotonic() - started
            self.assertEqual(open_socks, set(), "connections still open after %ds" % (IDLE_LIMIT + 20))
            self.assertGreater(first_cut, IDLE_LIMIT - 5)
            fds = settle(lambda: fd_count(exp.pid), base_fds)
            self.assertLessEqual(fds, base_fds)
            report("200 idle connections", first_cut_s=round(first_cut, 1), all_cut_s=round(all_cut, 1),
                   fds_base=base_fds, fds_held=held_fds, fds_after=fds)
        else:
            for c in conns:
                c.close()
            fds = settle(lambda: fd_count(exp.pid), base_fds)
            self.assertLessEqual(fds, base_fds)

    @unittest.skipUnless(SLOW, "takes over 15 s; set CORVANE_SLOW_TESTS=1")
    def test_a_client_that_stops_reading_is_cut_at_the_write_limit(self):
        tmp = tempfile.TemporaryDirectory(prefix="corvane-big-")
        self.addCleanup(tmp.cleanup)
        doc = os.path.join(tmp.name, "big.xml")
        with open(doc, "wb") as f:
            f.write(b"<crm_mon>" + b"<pad/>" * (5 * 1000 * 1000) + b"</crm_mon>\n")
        size = os.path.getsize(doc)
        exp = self.start_standin(env={"STANDIN_XML": doc}, log_lines=["level: info"])
        exp.wait_listening()

        sock = socket.socket()
        self.addCleanup(sock.close)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.connect(("127.0.0.1", exp.port))
        sock.sendall(b"GET /xml HTTP/1.1\r\nHost: x\r\n\r\n")
        started = time.monotonic()
        health = []
        while time.monotonic() - started < WRITE_LIMIT + 5:
            health.append(self.healthz_seconds(exp))
            time.sleep(1)
        received = 0
        sock.settimeout(5)
        try:
            while True:
                chunk = sock.recv(1 << 20)
                if not chunk:
                    break
                received += len(chunk)
        except (socket.timeout, OSError):
            pass
        self.assertLess(received, size, "the whole response arrived")
        self.assertLess(max(health), 3)
        report("silent reader", document_bytes=size, received_bytes=received, healthz_max_s=round(max(health), 3))


class ShutdownTest(ExporterTestCase):
    def test_sigterm_lets_scrapes_in_flight_finish(self):
        tmp = tempfile.TemporaryDirectory(prefix="corvane-gate-")
        self.addCleanup(tmp.cleanup)
        # The tool answers once the stop has begun, however long the scrapes took to arrive.
        gate = os.path.join(tmp.name, "gate")
        exp = self.start_standin(env={"STANDIN_GATE": gate}, log_lines=["level: debug"])
        exp.wait_listening()
        scrapes = [Background(exp, "/metrics") for _ in range(4)]
        for s in scrapes:
            s.start()
        # The four wait for one run of the tool: one started it, three joined.
        joined = lambda: exp.stdout.text().count("Waiting for the crm_mon run in progress")
        self.assertTrue(wait_until(lambda: joined() == 3, 5), "the scrapes never reached the tool")
        # The run is known to the joiners a moment before its process is started.
        self.assertTrue(wait_until(lambda: len(children(exp.pid)) == 1, 5), children(exp.pid))
        exp.signal(signal.SIGTERM)
        self.assertTrue(exp.stdout.wait_for("Shutting down server...", 10), exp.stdout.text()[-2000:])
        open(gate, "w").close()
        for s in scrapes:
            s.join(20)
        for s in scrapes:
            self.assertIsInstance(s.result, tuple, s.result)
            status, _, body = s.result
            self.assertEqual(status, 200)
            self.assertEqual(success_of(body), [1])
        self.assertEqual(exp.wait(30), 0)
        self.assertIn("Shutting down server...", exp.stdout.text())

    def test_sigterm_during_a_long_tool_run_leaves_no_process_behind(self):
        exp = self.start_standin(env={"STANDIN_SLEEP": "hang"}, log_lines=["level: info"])
        exp.wait_listening()
        scrape = Background(exp, "/metrics")
        scrape.start()
        self.assertTrue(wait_until(lambda: len(children(exp.pid)) == 1, 5), "the scrape never reached the tool")
        tool = children(exp.pid)[0][0]
        exp.signal(signal.SIGTERM)
        self.assertEqual(exp.wait(30), 0)
        scrape.join(10)
        self.assertIsInstance(scrape.result, tuple, scrape.result)
        self.assertEqual(success_of(scrape.result[2]), [0])
        self.assertFalse(os.path.exists("/proc/%d" % tool), "the tool outlived the exporter")


class UnwritableLogTest(ExporterTestCase):
    def check_serves_and_reports(self, exp):
        exp.wait_listening()
        self.assertEqual(exp.request("GET", "/healthz")[0], 200)
        self.assertEqual(exp.request("GET", "/metrics", timeout=30)[0], 200)
        self.assertTrue(exp.stderr.wait_for("Failed to write to log, ", 5), exp.stderr.text()[-2000:])
        # Lines of the configured phase still reach standard output.
        self.assertTrue(exp.stdout.wait_for("HTTP server configured successfully", 5))
        self.assertTrue(exp.stdout.wait_for("Node metrics exposure completed", 5))
        self.assertEqual(exp.request("GET", "/healthz")[0], 200)
        exp.signal(signal.SIGTERM)
        self.assertEqual(exp.wait(30), 0)
        # Each record of the configured phase reached standard output and failed on the file once.
        failures = [l for l in exp.stderr.text().splitlines() if l.startswith("Failed to write to log, ")]
        records = LINE_RECORD.findall(exp.stdout.text())
        self.assertGreater(len(failures), 1)
        self.assertEqual(len(failures), len(records))
        return failures

    def test_log_on_a_full_device(self):
        exp = self.start(log_path="/dev/full", log_lines=["level: info"])
        failures = self.check_serves_and_reports(exp)
        self.assertIn("no space left on device", failures[0].lower())
        mode = os.stat("/dev/full").st_mode
        self.assertTrue(stat.S_ISCHR(mode), "the device was replaced")

    def test_log_directory_under_a_regular_file(self):
        tmp = tempfile.TemporaryDirectory(prefix="corvane-log-")
        self.addCleanup(tmp.cleanup)
        blocker = os.path.join(tmp.name, "not-a-directory")
        with open(blocker, "w") as f:
            f.write("x")
        exp = self.start(log_path=os.path.join(blocker, "logs", "exporter.log"), log_lines=["level: info"])
        self.check_serves_and_reports(exp)
        self.assertTrue(os.path.isfile(blocker))


class DescriptorLimitTest(ExporterTestCase):
    """Idle connections by the thousand, under a service's usual soft limit of 1024."""

    def open_idle(self, exp, count):
        socks = []
        self.addCleanup(lambda: [s.close() for s in socks])
        for _ in range(count):
            socks.append(socket.create_connection(("127.0.0.1", exp.port), timeout=5))
        return socks

    def test_the_soft_limit_is_raised_to_the_hard_one(self):
        exp = self.start(limits={resource.RLIMIT_NOFILE: (1024, 4096)})
        exp.wait_listening()
        self.open_idle(exp, 1100)
        # Answered at once, not after the idle ones time out at the read limit.
        started = time.monotonic()
        self.assertEqual(exp.request("GET", "/healthz", timeout=READ_LIMIT + 5)[0], 200)
        elapsed = time.monotonic() - started
        report("1,100 idle connections", healthz_s=round(elapsed, 3))
        self.assertLess(elapsed, READ_LIMIT - 5)
        self.assertNotIn("Failed to accept connection", exp.stdout.text())
        with open("/proc/%d/limits" % exp.pid) as f:
            line = [l for l in f if l.startswith("Max open files")][0]
        self.assertEqual(line.split()[3:5], ["4096", "4096"])
        self.assertIn("Open file limit", exp.stdout.text())

    def test_out_of_descriptors_backs_off_and_says_so_once(self):
        exp = self.start(limits={resource.RLIMIT_NOFILE: (128, 128)})
        exp.wait_listening()
        if sanitized(exp.pid, ("libubsan",)):
            self.skipTest("the type check of the undefined-behaviour sanitizer needs a free descriptor")
        socks = self.open_idle(exp, 200)
        self.assertTrue(exp.stdout.wait_for("Failed to accept connection", 5))
        time.sleep(3)
        text = exp.stdout.text()
        failures = text.count("Failed to accept connection")
        # A descriptor freed meanwhile (the listening probe's connection
        # closing late on a busy machine) ends one run of failures and the
        # next begins: one line per run, never one per attempt.
        runs = text.count("Accepting connections again") + 1
        report("out of descriptors for 3 s", failure_lines=failures, runs=runs)
        self.assertEqual(failures, runs)
        self.assertLessEqual(runs, 2)
        for s in socks:
            s.close()
        self.assertTrue(exp.stdout.wait_for("Accepting connections again", 10), exp.stdout.text()[-2000:])
        self.assertEqual(exp.request("GET", "/healthz")[0], 200)


def fill(directory):
    """Writes a file into directory until its file system is full; its path."""
    path = os.path.join(directory, "filler")
    with open(path, "wb", buffering=0) as f:
        try:
            for _ in range(1 << 16):  # far more than the small file system holds
                f.write(b"\0" * 4096)
        except OSError:
            pass
    return path


class FullFileSystemLogTest(ExporterTestCase):
    """The log's file system fills up and room comes back: the next record reaches the file."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")

    def small_file_system(self):
        tmp = tempfile.TemporaryDirectory(prefix="corvane-full-")
        self.addCleanup(tmp.cleanup)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", tmp.name], check=True)
        self.addCleanup(subprocess.run, ["umount", tmp.name], check=True)
        return tmp.name

    def test_room_again_after_a_full_file_system(self):
        # How the operator makes room: another file goes, or the live log
        # itself (whose space comes free only once the program closes it).
        cases = [("another file removed", lambda log, filler: os.remove(filler)),
                 ("live log removed", lambda log, filler: os.remove(log))]
        for name, make_room in cases:
            with self.subTest(name):
                mount = self.small_file_system()
                exp = self.start(log_path=os.path.join(mount, "exporter.log"), log_lines=["level: info"])
                exp.wait_listening()
                # Deleting the live log frees what it holds: enough for the
                # records of a scrape and a shutdown, whenever the filler stops.
                for _ in range(100):
                    if os.path.getsize(exp.log_path) >= 32 << 10:
                        break
                    self.assertEqual(exp.request("GET", "/metrics", timeout=30)[0], 200)
                filler = fill(mount)
                # The file's last page may still take a few records.
                for _ in range(20):
                    self.assertEqual(exp.request("GET", "/metrics", timeout=30)[0], 200)
                    if exp.stderr.wait_for("Failed to write to log, ", 0.5):
                        break
                self.assertIn("no space left on device", exp.stderr.text().lower())
                make_room(exp.log_path, filler)
                self.assertEqual(exp.request("GET", "/metrics", timeout=30)[0], 200)
                exp.signal(signal.SIGTERM)
                self.assertEqual(exp.wait(30), 0)
                text = exp.log_file()
                self.assertIn("Exporter server shutdown completed successfully", text)
                # No half line is left where the file system filled up.
                for line in text.splitlines():
                    self.assertRegex(line, LINE_RECORD.pattern)
                    self.assertEqual(len(LINE_RECORD.findall(line)), 1, line)
                exp.close()


if __name__ == "__main__":
    unittest.main()
