"""Hostile requests at the real binary: smuggling through the framing,
oversized fields, bodies nobody reads, missing or doubled Host fields and
the Expect mechanism. Each raw exchange is bounded in time."""

import re
import socket
import threading
import time
import unittest

from helpers import ExporterTestCase, peak_rss_kb, report, sanitized

STATUS_LINE = re.compile(rb"^HTTP/1\.[01] (\d{3}) ", re.M)


def exchange(port, data, timeout=5):
    """Sends data and reads until the server closes: (bytes received, whether it closed in time)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        received = b""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            s.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                break
            except ConnectionResetError:
                return received, True
            if not chunk:
                return received, True
            received += chunk
        return received, False


def statuses(received):
    return [int(m) for m in STATUS_LINE.findall(received)]


SMUGGLED = b"GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"


class RefusedRequestTest(ExporterTestCase):
    def test_each_is_answered_once_and_the_connection_closed(self):
        long_field = b"X-Long: " + b"a" * (70 << 10) + b"\r\n"
        cases = [
            ("chunked then identity carries a second request",
             b"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + SMUGGLED, 400),
            ("a coding before chunked",
             b"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 400),
            ("Transfer-Encoding on HTTP/1.0",
             b"POST / HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + SMUGGLED,
             400),
            ("a field over 64 KiB", b"GET /healthz HTTP/1.1\r\nHost: x\r\n" + long_field + b"\r\n", 431),
            ("a path whose redirect would be over 64 KiB",
             b"GET //" + b"a" * (70 << 10) + b" HTTP/1.1\r\nHost: x\r\n\r\n", 414),
            ("HTTP/1.1 without Host", b"GET /healthz HTTP/1.1\r\n\r\n", 400),
            ("HTTP/1.1 with two Host fields", b"GET /healthz HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400),
            ("an expectation other than 100-continue",
             b"GET /healthz HTTP/1.1\r\nHost: x\r\nExpect: something\r\n\r\n", 417),
            ("a body over 64 KiB, refused before it is sent",
             b"POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\n", 413),
        ]
        exp = self.start()
        exp.wait_listening()
        for name, data, want in cases:
            with self.subTest(name):
                received, closed = exchange(exp.port, data)
                self.assertEqual(statuses(received), [want], received[:300])
                self.assertTrue(closed, "the connection stayed open")
                self.assertIn(b"Connection: close", received)
        # Nothing was thrown in an I/O thread, and the server still answers.
        self.assertNotIn("HTTP connection failed", exp.stdout.text())
        self.assertEqual(exp.request("GET", "/healthz")[0], 200)

    def test_what_stays_allowed(self):
        cases = [
            ("HTTP/1.0 without Host", b"GET /healthz HTTP/1.0\r\n\r\n", [200]),
            ("a small chunked body",
             b"POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
             b"5\r\nhello\r\n0\r\n\r\n", [200]),
            ("a small body, then a pipelined request",
             b"POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
             b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", [200, 200]),
        ]
        exp = self.start()
        exp.wait_listening()
        for name, data, want in cases:
            with self.subTest(name):
                received, closed = exchange(exp.port, data)
                self.assertEqual(statuses(received), want, received[:300])
                self.assertTrue(closed)


class ExpectContinueTest(ExporterTestCase):
    def test_the_client_is_told_to_go_on_at_once(self):
        exp = self.start()
        exp.wait_listening()
        with socket.create_connection(("127.0.0.1", exp.port), timeout=5) as s:
            s.sendall(b"POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n"
                      b"Connection: close\r\n\r\n")
            started = time.monotonic()
            interim = s.recv(65536)
            waited = time.monotonic() - started
            self.assertTrue(interim.startswith(b"HTTP/1.1 100 Continue\r\n\r\n"), interim)
            s.sendall(b"hello")
            received = interim
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                received += chunk
        self.assertEqual(statuses(received), [100, 200])
        report("100-continue", interim_s=round(waited, 3))


class UnreadBodiesTest(ExporterTestCase):
    def test_ten_megabyte_posts_are_refused_without_being_held(self):
        exp = self.start()
        exp.wait_listening()
        base = peak_rss_kb(exp.pid)
        body = b"x" * (10 * 1000 * 1000)
        answers = []

        def post():
            try:
                with socket.create_connection(("127.0.0.1", exp.port), timeout=10) as s:
                    s.sendall(b"POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body))
                    try:
                        s.sendall(body)
                    except OSError:
                        pass  # refused and closed while sending
                    answers.append(statuses(s.recv(65536)))
            except OSError as e:
                answers.append(e)

        clients = [threading.Thread(target=post) for _ in range(20)]
        for c in clients:
            c.start()
        for c in clients:
            c.join(30)
        grown = peak_rss_kb(exp.pid) - base
        report("20 clients posting 10 MB", peak_rss_growth_kb=grown, answers=answers[:3])
        # Twenty held bodies would be 200 MB; a sanitizer's quarantine and
        # red zones keep freed buffers for a while.
        self.assertLess(grown, (128 if sanitized(exp.pid) else 32) * 1024)
        self.assertIn([413], answers)
        self.assertEqual(exp.request("GET", "/healthz")[0], 200)


if __name__ == "__main__":
    unittest.main()
