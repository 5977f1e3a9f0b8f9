"""A scrape far larger than what is sent whole, through real clients: the
exposition goes out family by family (chunked to HTTP/1.1 clients, until the
close to HTTP/1.0 ones, through the compressor when asked) and every form
reads back to the same samples."""
import http.client
import os
import re
import socket
import subprocess
import tempfile
import unittest

from prometheus_client.parser import text_string_to_metric_families

from helpers import FIXTURES, ExporterTestCase

RESOURCES = 1500
VOLATILE = re.compile(rb"^(pacemaker_(scrape_collector_duration_seconds|last_update_time_seconds)\{|process_).*\n", re.M)


def write_many_resources(path, count):
    """The sample cluster with `count` more primitives, copies of its first."""
    with open(os.path.join(FIXTURES, "xml", "sample-cluster.xml"), "rb") as f:
        sample = f.read()
    first = re.search(rb'    <resource id="dummy1".*?</resource>\n', sample, re.S).group(0)
    copies = b"".join(first.replace(b'id="dummy1"', b'id="bulk-%05d"' % i) for i in range(count))
    with open(path, "wb") as f:
        f.write(sample.replace(first, first + copies, 1))


class LargeAnswerTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        tmp = tempfile.TemporaryDirectory(prefix="corvane-large-")
        self.addCleanup(tmp.cleanup)
        doc = os.path.join(tmp.name, "status.xml")
        write_many_resources(doc, RESOURCES)
        self.exp = self.start_standin(env={"STANDIN_XML": doc}, log_lines=["level: info"])
        self.exp.wait_listening()
        self.url = "http://127.0.0.1:%d/metrics" % self.exp.port

    def identity(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.exp.port, timeout=30)
        try:
            conn.request("GET", "/metrics", headers={"Accept-Encoding": "identity"})
            resp = conn.getresponse()
            body = resp.read()
            self.assertEqual(resp.status, 200)
            self.assertEqual(resp.getheader("Transfer-Encoding"), "chunked")
            self.assertIsNone(resp.getheader("Content-Length"))
            # The connection serves the next request after a chunked answer.
            conn.request("GET", "/healthz")
            self.assertEqual(conn.getresponse().status, 200)
        finally:
            conn.close()
        return body

    def curl(self, *extra):
        run = subprocess.run(["curl", "-sS", "--max-time", "30", "-D", "-", *extra, self.url],
                             capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        head, _, body = run.stdout.partition(b"\r\n\r\n")
        headers = dict((k.strip().lower(), v.strip())
                       for k, _, v in (l.partition(":") for l in head.decode().split("\r\n")[1:]))
        return headers, body

    def test_every_client_reads_the_same_samples(self):
        body = self.identity()
        plain = VOLATILE.sub(b"", body)
        families = {f.name: f for f in text_string_to_metric_families(body.decode())}
        bulk = [s for s in families["pacemaker_resource_active"].samples if s.labels["id"].startswith("bulk-")]
        self.assertEqual(len(bulk), RESOURCES)
        self.assertGreater(len(body), 1 << 20)

        cases = [
            ("gzip", ["--compressed", "-H", "Accept-Encoding: gzip"], "gzip"),
            ("zstd", ["--compressed", "-H", "Accept-Encoding: zstd"], "zstd"),
            ("HTTP/1.0", ["--http1.0", "-H", "Accept-Encoding: identity"], None),
            ("HTTP/1.0 with gzip", ["--http1.0", "--compressed", "-H", "Accept-Encoding: gzip"], "gzip"),
        ]
        for name, args, encoding in cases:
            with self.subTest(name):
                headers, got = self.curl(*args)
                self.assertEqual(headers.get("content-encoding"), encoding)
                self.assertNotIn("content-length", headers)
                if "--http1.0" in args:
                    self.assertNotIn("transfer-encoding", headers)
                else:
                    self.assertEqual(headers.get("transfer-encoding"), "chunked")
                self.assertEqual(VOLATILE.sub(b"", got), plain)

    def test_head_gives_the_length_and_no_body(self):
        with socket.create_connection(("127.0.0.1", self.exp.port), timeout=30) as s:
            s.sendall(b"HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\nGET /healthz HTTP/1.1\r\nHost: x\r\n"
                      b"Connection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        self.assertIn(b"HTTP/1.1 200", head)
        length = int(re.search(rb"(?im)^content-length: *(\d+)", head).group(1))
        self.assertGreater(length, 1 << 20)
        # What follows the HEAD answer is the next answer, not a body.
        self.assertTrue(rest.startswith(b"HTTP/1.1 200"), rest[:80])

    def test_promtool_reads_the_chunked_answer(self):
        _, body = self.curl("-H", "Accept-Encoding: identity")
        run = subprocess.run(["promtool", "check", "metrics"], input=body, capture_output=True, timeout=120)
        errors = [l for l in (run.stdout + run.stderr).decode().splitlines()
                  if l.strip() and '"_count"' not in l]
        self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main()
