"""What an anonymous client or a careless writer of the web configuration can do to a running server, against
the real binary over loopback: authentication never lapses, held connections and unknown users cost little and
briefly, and nothing from outside forges a log line or floods the log."""

import base64
import os
import re
import resource
import socket
import tempfile
import threading
import time
import unittest
import warnings

from helpers import ExporterTestCase, fd_count, report, rss_kb, sanitized, settle, wait_until
from pki import SECRET_HASH, Pki

ALICE = "Basic " + base64.b64encode(b"alice:secret").decode()
NOBODY = "Basic " + base64.b64encode(b"nobody:secret").decode()


def status_of(port, path, headers=None, timeout=10):
    """The status of one request on a connection of its own; 0 when none came."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        lines = ["GET %s HTTP/1.1" % path, "Host: 127.0.0.1", "Connection: close"]
        lines += ["%s: %s" % kv for kv in (headers or {}).items()]
        s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        head = b""
        while b"\r\n" not in head:
            chunk = s.recv(4096)
            if not chunk:
                return 0
            head += chunk
        return int(head.split(b" ", 2)[1])


def answers(exp, headers=None):
    try:
        return status_of(exp.port, "/healthz", headers, timeout=2)
    except OSError:
        return 0


def scratch_dir(test):
    tmp = tempfile.TemporaryDirectory(prefix="corvane-web-")
    test.addCleanup(tmp.cleanup)
    return tmp.name


def start_with_users(test, text, **kwargs):
    """An exporter whose web configuration is `text` (no TLS), once it asks for credentials."""
    path = os.path.join(scratch_dir(test), "web.yml")
    with open(path, "w") as f:
        f.write(text)
    exp = test.start(args=["--web.config.file", path, *kwargs.pop("args", ())], **kwargs)
    if not exp.stdout.wait_for("Listening and serving", 20):
        test.fail("no listening line: " + exp.stderr.text())
    test.assertTrue(wait_until(lambda: answers(exp) == 401, 20))
    return exp, path


class RewrittenWebConfigTest(ExporterTestCase):
    """A file that asks for authentication, rewritten in place while requests come in."""

    TEXT = "basic_auth_users:\n  alice: %s\n" % SECRET_HASH
    # Per way of writing. A server that takes a half-written file answers 200 within the first
    # few hundred requests; each request that finds the file changing waits 50-200 ms for it to
    # settle, so the time bound is what ends the slower way.
    REQUESTS = 2000
    SECONDS = 10

    @staticmethod
    def write_in_place(path, text, pause):
        with open(path, "r+") as f:
            f.truncate(0)
            f.flush()
            if pause:
                time.sleep(pause)
            f.write(text)

    def test_authentication_never_lapses(self):
        exp, path = start_with_users(self, self.TEXT)
        # The way cp rewrites a file, and a writer that pauses between truncation and writing.
        for name, pause in [("cp", 0), ("truncate, pause, write", 0.002)]:
            with self.subTest(name):
                done = threading.Event()

                # Rewrites until the requests are done.
                def rewrite():
                    deadline = time.monotonic() + 60
                    for _ in range(20000):
                        if done.is_set() or time.monotonic() > deadline:
                            return
                        self.write_in_place(path, self.TEXT, pause)
                        time.sleep(0.001)

                writer = threading.Thread(target=rewrite)
                writer.start()
                counted = {}
                try:
                    deadline = time.monotonic() + self.SECONDS
                    for _ in range(self.REQUESTS):
                        if time.monotonic() > deadline:
                            break
                        status = status_of(exp.port, "/healthz")
                        counted[status] = counted.get(status, 0) + 1
                finally:
                    done.set()
                    writer.join(timeout=70)
                report("rewrites, " + name, **{"status_%d" % k: v for k, v in sorted(counted.items())})
                self.assertEqual(counted.get(200, 0), 0, counted)
                self.assertGreater(counted.get(401, 0), 0, counted)
        self.assertNotIn("basic_auth=false", exp.log_file())
        self.assertEqual(status_of(exp.port, "/healthz", {"Authorization": ALICE}), 200)

    def test_an_emptied_file_is_a_broken_change(self):
        exp, path = start_with_users(self, self.TEXT)
        open(path, "w").close()
        self.assertTrue(wait_until(lambda: answers(exp) == 401 and "the file is empty" in exp.log_file(), 10),
                        exp.log_file())
        self.assertEqual(answers(exp), 401)
        self.assertEqual(answers(exp, {"Authorization": ALICE}), 200)
        self.assertEqual(exp.log_file().count("Failed to reload web configuration"), 1, exp.log_file())


def raise_descriptor_limit(want):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(want, hard), hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0] >= want


def unread_bytes(port):
    """Bytes the kernel holds for the server's side of its established connections on port."""
    total = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    local_port = int(fields[1].rsplit(":", 1)[1], 16)
                    if local_port == port and fields[3] == "01":
                        total += int(fields[4].split(":")[1], 16)
        except FileNotFoundError:
            pass
    return total


def client_hello_start(declared, length):
    """`length` bytes of TLS records carrying a ClientHello that says it is `declared` bytes long."""
    body = bytes([1, (declared >> 16) & 0xFF, (declared >> 8) & 0xFF, declared & 0xFF]) + bytes([3, 3])
    body += b"\x00" * max(0, length - len(body))
    out = b""
    for at in range(0, len(body), 16384):
        piece = body[at:at + 16384]
        out += bytes([0x16, 3, 1, len(piece) >> 8, len(piece) & 0xFF]) + piece
    return out[:length]


# A request head of about 60 KB that never ends: header lines without the blank line.
STALLED_HEAD = b"GET /metrics HTTP/1.1\r\nHost: x\r\n" + b"".join(b"X-Pad-%d: %s\r\n" % (i, b"p" * 1000)
                                                                  for i in range(60))


class StalledConnectionsTest(ExporterTestCase):
    """A thousand clients that start a request or a handshake and then wait."""

    CONNECTIONS = 1000

    def test_they_hold_little_and_give_it_back(self):
        if not raise_descriptor_limit(self.CONNECTIONS + 200):
            self.skipTest("the descriptor limit is too low for %d connections" % self.CONNECTIONS)
        pki = Pki()
        self.addCleanup(pki.tmp.cleanup)
        tls = pki.write("web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n")
        # (name, arguments, what each client sends, whether the connections stay open)
        cases = [
            ("mid-head", [], STALLED_HEAD, True),
            ("mid-handshake", ["--web.config.file", tls], client_hello_start(512, 100), True),
            # Closed as soon as the hello's length is read.
            ("mid-handshake, outsized hello", ["--web.config.file", tls], client_hello_start(131000, 120 << 10), False),
        ]
        for name, args, payload, stay in cases:
            with self.subTest(name):
                self.check(name, args, payload, stay)

    def check(self, name, args, payload, stay):
        exp = self.start(args=args)
        exp.wait_listening(tls=bool(args))
        base, base_fds = rss_kb(exp.pid), fd_count(exp.pid)
        clients = []
        try:
            deadline = time.monotonic() + 60
            for _ in range(self.CONNECTIONS):
                if time.monotonic() > deadline:
                    break
                try:
                    s = socket.create_connection(("127.0.0.1", exp.port), timeout=5)
                except OSError:
                    continue
                clients.append(s)
                try:
                    s.sendall(payload)
                except OSError:
                    pass  # closed at accept
            wait_until(lambda: unread_bytes(exp.port) == 0, 15)
            held_kb = rss_kb(exp.pid) - base
            open_fds = fd_count(exp.pid) - base_fds
        finally:
            for s in clients:
                s.close()
        self.assertTrue(wait_until(lambda: fd_count(exp.pid) <= base_fds + 1, 20))
        after = settle(lambda: rss_kb(exp.pid), 2 * base, timeout=10)
        report("%d stalled, %s" % (len(clients), name), rss_kb_base=base, held_kb=held_kb, rss_kb_after=after,
               server_connections=open_fds)
        self.assertLessEqual(open_fds, 256 + 8)
        if not sanitized(exp.pid):
            self.assertLess(held_kb, 64 * 1024)
            self.assertLessEqual(after, 2 * base)
        if not stay:
            return
        log = exp.log_file()
        self.assertEqual(log.count("Too many open connections, closing new ones at accept"), 1, log[-2000:])
        # Counted once the burst is over, when a connection is taken again.
        socket.create_connection(("127.0.0.1", exp.port), timeout=5).close()
        self.assertTrue(wait_until(lambda: re.search(r"refused_connections=\d+", exp.log_file()), 10))


def bcrypt_hash(password, cost):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import crypt
    return crypt.crypt(password, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << cost))


class UnknownUserStormTest(ExporterTestCase):
    def test_a_remembered_scrape_is_not_held_up(self):
        storm = 200
        exp, _ = start_with_users(self, "basic_auth_users:\n  alice: %s\n" % bcrypt_hash("secret", 10))
        self.assertEqual(answers(exp, {"Authorization": ALICE}), 200)  # now remembered
        refused = []
        lock = threading.Lock()

        def unknown():
            try:
                status = status_of(exp.port, "/healthz", {"Authorization": NOBODY}, timeout=30)
            except OSError:
                status = 0
            with lock:
                refused.append(status)

        threads = [threading.Thread(target=unknown) for _ in range(storm)]
        for t in threads:
            t.start()
        started = time.monotonic()
        status = status_of(exp.port, "/metrics", {"Authorization": ALICE}, timeout=60)
        scrape_s = time.monotonic() - started
        with lock:
            before = len(refused)
        for t in threads:
            t.join(60)
        report("scrape during %d unknown-user requests" % storm, scrape_s=round(scrape_s, 2),
               unknown_answered_before=before, answers=sorted(set(refused)))
        self.assertEqual(status, 200)
        # bcrypt runs on as many threads as there are cores, so the remembered
        # scrape does not wait behind two hundred of them: it is answered while
        # the storm's hashes (seconds of work) are still being computed. How far
        # into the storm depends on what else the machine runs.
        self.assertLess(before, storm)
        self.assertEqual(set(refused), {401})


class LogForgingTest(ExporterTestCase):
    FORGED = "[ERROR]%202026-01-01T00:00:00Z%20%20[src/forged.cpp:1]:%20forged=1%20%20Injected%20line"

    def test_outside_text_cannot_forge_a_line_or_run_on(self):
        exp, _ = start_with_users(self, "basic_auth_users:\n  alice: %s\n" % SECRET_HASH,
                                  log_lines=["level: debug"])
        cases = [("line feed", "%0a"), ("carriage return", "%0d"), ("escape", "%1b"), ("NUL", "%00")]
        for name, byte in cases:
            self.assertEqual(status_of(exp.port, "/x" + byte + self.FORGED), 401, name)
        self.assertEqual(status_of(exp.port, "/metrics", {"Authorization": ALICE,
                                                          "X-Prometheus-Scrape-Timeout-Seconds": "x" * 5000}), 200)
        self.assertTrue(wait_until(lambda: "unusable scrape timeout header" in exp.log_file(), 10))
        for where, text in [("file", exp.log_file()), ("standard output", exp.stdout.text())]:
            with self.subTest(where):
                lines = text.split("\n")
                self.assertFalse([l for l in lines if "forged=1" in l and not "Request not authenticated" in l],
                                 text[-3000:])
                self.assertFalse([l for l in lines if l.startswith("[ERROR] 2026-01-01")])
                self.assertFalse(re.search("[\x00-\x09\x0b-\x1f\x7f]", text), "a control character reached the log")
                self.assertEqual(sum("forged.cpp" in l for l in lines), len(cases))
                header_lines = [l for l in lines if "unusable scrape timeout header" in l]
                self.assertTrue(header_lines)
                self.assertTrue(all(len(l) < 2000 and "bytes cut]" in l for l in header_lines), header_lines)


class RateLimitFloodTest(ExporterTestCase):
    def test_refusals_are_logged_once_a_second(self):
        exp = self.start(args=["--use_ratelimit", "--rate_limit_size", "1", "--rate_limit_interval", "1h"])
        exp.wait_listening()
        started = time.monotonic()
        statuses = [exp.request("GET", "/metrics", timeout=30)[0] for _ in range(300)]
        elapsed = time.monotonic() - started
        self.assertEqual(statuses.count(429), 299)
        log = exp.log_file()
        warnings_ = [l for l in log.splitlines() if "Rate limit exceeded" in l]
        failures = [l for l in log.splitlines() if "Request failed" in l]
        counted = sum(int(m) for l in warnings_ for m in re.findall(r"refused=(\d+)", l))
        report("300 scrapes, 299 refused", seconds=round(elapsed, 2), warning_lines=len(warnings_),
               failure_lines=len(failures), refusals_counted=counted)
        self.assertGreaterEqual(len(warnings_), 1)
        self.assertLessEqual(len(warnings_), int(elapsed) + 2)
        self.assertLessEqual(len(failures), int(elapsed) + 2)
        self.assertLessEqual(counted, 299)


if __name__ == "__main__":
    unittest.main()
