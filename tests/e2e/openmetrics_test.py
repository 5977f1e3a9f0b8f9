"""OpenMetrics text, asked for by clients and by a real Prometheus server, which scrapes through a
small recording proxy on loopback so the test sees what it asked for and what it got."""

import gzip
import http.client
import http.server
import os
import re
import threading
import unittest
import urllib.parse

from prometheus_client.parser import text_string_to_metric_families

from helpers import PROCESS_PREFIX, ExporterTestCase
from prometheus import PROMETHEUS, Prometheus

OPENMETRICS = "application/openmetrics-text; version=1.0.0; charset=utf-8; escaping=underscores"
TEXT = "text/plain; version=0.0.4; charset=utf-8; escaping=underscores"
# Samples that change from one scrape to the next.
VOLATILE = re.compile(r"^(pacemaker_scrape_collector_duration_seconds|pacemaker_last_update_time_seconds|%s)"
                      % PROCESS_PREFIX)


# The series Prometheus adds of each scrape.
SCRAPE_SERIES = {"up", "scrape_duration_seconds", "scrape_samples_scraped", "scrape_samples_post_metric_relabeling",
                 "scrape_series_added"}


class RecordingProxy:
    """An HTTP proxy for one exporter: forwards each GET and keeps (Accept, Content-Type) of each."""

    def __init__(self, port):
        self.seen = []
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = urllib.parse.urlsplit(self.path)
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                try:
                    headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection")}
                    conn.request("GET", path.path + ("?" + path.query if path.query else ""), headers=headers)
                    resp = conn.getresponse()
                    body = resp.read()
                finally:
                    conn.close()
                proxy.seen.append((self.headers.get("Accept", ""), resp.getheader("Content-Type", "")))
                self.send_response(resp.status)
                for k, v in resp.getheaders():
                    if k.lower() not in ("transfer-encoding", "connection", "content-length"):
                        self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(10)


def series(text):
    """{(sample name, labels)} -> value, without the volatile samples."""
    out = {}
    for f in text_string_to_metric_families(text):
        for s in f.samples:
            out[(s.name, frozenset(s.labels.items()))] = None if VOLATILE.match(s.name) else s.value
    return out


class OpenMetricsTest(ExporterTestCase):
    maxDiff = 3000

    def setUp(self):
        super().setUp()
        self.exp = self.start()
        self.exp.wait_listening()

    def test_clients_asking_for_it_get_the_text_scrape_in_openmetrics(self):
        _, _, text = self.exp.request("GET", "/metrics", timeout=30)
        cases = [
            # (Accept, Accept-Encoding, Content-Type)
            ("application/openmetrics-text;version=1.0.0;escaping=allow-utf-8", "identity", OPENMETRICS),
            ("application/openmetrics-text;version=1.0.0", "gzip", OPENMETRICS),
            ("application/openmetrics-text", "identity",
             "application/openmetrics-text; version=0.0.1; charset=utf-8; escaping=underscores"),
        ]
        for accept, encoding, content_type in cases:
            with self.subTest(accept=accept, encoding=encoding):
                status, headers, body = self.exp.request(
                    "GET", "/metrics", headers={"Accept": accept, "Accept-Encoding": encoding}, timeout=30)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], content_type)
                if encoding == "gzip":
                    self.assertEqual(headers.get("content-encoding"), "gzip")
                    body = gzip.decompress(body)
                body = body.decode()
                self.assertTrue(body.endswith("\n# EOF\n"), body[-200:])
                self.assertEqual(body.count("# EOF"), 1)
                # The counters' families are named without _total, their samples with it.
                self.assertIn("# TYPE process_cpu_seconds counter\nprocess_cpu_seconds_total ", body)
                self.assertIn('pacemaker_node_online{name="node1"} 1.0\n', body)
                # The same samples as the text format, read back by a parser that reads both.
                text_series = series(text.decode())
                self.assertEqual(series(body.replace("# EOF\n", "")), text_series)


class PrometheusOpenMetricsTest(ExporterTestCase):
    maxDiff = 3000

    def setUp(self):
        super().setUp()
        if not os.path.exists(PROMETHEUS):
            self.skipTest("no Prometheus server installed")

    def test_prometheus_negotiates_openmetrics_and_stores_the_text_scrape(self):
        exp = self.start()
        exp.wait_listening()
        proxy = RecordingProxy(exp.port)
        self.addCleanup(proxy.close)
        jobs = ("  - job_name: om\n    proxy_url: http://127.0.0.1:%d\n"
                "    static_configs:\n      - targets: ['127.0.0.1:%d']\n" % (proxy.port, exp.port))
        prom = Prometheus("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n" + jobs)
        self.addCleanup(prom.close)

        up = prom.poll(lambda: prom.query('up{job="om"} == 1'), 60)
        self.assertTrue(up, prom.log())
        self.assertTrue(proxy.seen, "Prometheus never came through the proxy")
        accept, content_type = proxy.seen[0]
        self.assertTrue(accept.startswith("application/openmetrics-text;version=1.0.0"), accept)
        self.assertEqual(content_type, OPENMETRICS)

        # Every series of a text scrape is stored, with its value where it does not change.
        status, headers, body = exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(headers["content-type"], TEXT)
        # Prometheus keeps no label with an empty value.
        want = {(name, frozenset((k, v) for k, v in labels if v)): value
                for (name, labels), value in series(body.decode()).items()}

        got = {}
        for labels, value in prom.query('{job="om"}'):
            labels = dict(labels)
            name = labels.pop("__name__")
            if name in SCRAPE_SERIES:
                continue
            del labels["job"], labels["instance"]
            got[(name, frozenset(labels.items()))] = None if VOLATILE.match(name) else value
        self.assertEqual(sorted(set(want) - set(got)), [])
        self.assertEqual(sorted(set(got) - set(want)), [])
        self.assertEqual(got, want)


if __name__ == "__main__":
    unittest.main()
