"""A real Prometheus server on loopback for the tests: its own configuration and storage in a
temporary directory, stopped by its process id when the test ends."""

import datetime
import json
import os
import re
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from helpers import free_port

PROMETHEUS = "/usr/bin/prometheus"


class Prometheus:
    """Started with a prometheus.yml text; rule files named in it are copied beside it first.

    Call close() (or register it as a cleanup) to stop it."""

    def __init__(self, config, files=None, wrap=()):
        """files: {name: text} written next to prometheus.yml, for rule_files.
        wrap: a command that runs the server in turn, such as `ip netns exec NAME`."""
        self.dir = tempfile.TemporaryDirectory(prefix="corvane-prom-")
        for name, text in (files or {}).items():
            with open(os.path.join(self.dir.name, name), "w") as f:
                f.write(text)
        config_path = os.path.join(self.dir.name, "prometheus.yml")
        with open(config_path, "w") as f:
            f.write(config)
        self.port = free_port()
        self.log_path = os.path.join(self.dir.name, "prometheus.log")
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            [*wrap, PROMETHEUS, "--config.file=" + config_path,
             "--storage.tsdb.path=" + os.path.join(self.dir.name, "data"),
             "--web.listen-address=127.0.0.1:%d" % self.port],
            stdout=self._log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=20)
        self._log.close()
        self.dir.cleanup()

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()[-3000:]

    def api(self, path, **params):
        """The data of a successful answer of /api/v1/<path>; raises on an error answer."""
        url = "http://127.0.0.1:%d/api/v1/%s?%s" % (self.port, path, urllib.parse.urlencode(params))
        status, body = self.get(url)
        try:
            doc = json.loads(body)
        except ValueError:
            if status == 200:
                raise
            # Not the API's answer (the server still starting, say).
            raise OSError("HTTP %d from %s" % (status, url)) from None
        if doc.get("status") != "success":
            raise AssertionError("%s %s: %s: %s" % (path, params, doc.get("errorType"), doc.get("error")))
        return doc["data"]

    def get(self, url):
        """(status, body) of a GET of url on the server."""
        try:
            with urllib.request.urlopen(url, timeout=10) as resp:
                return resp.status, resp.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def query(self, expr):
        """[(labels, value)] of an instant query."""
        return [(r["metric"], float(r["value"][1])) for r in self.api("query", query=expr)["result"]]

    def query_range(self, expr, seconds, step=1):
        """[(labels, [values])] of a range query over the last seconds."""
        end = time.time()
        data = self.api("query_range", query=expr, start=end - seconds, end=end, step=step)
        return [(r["metric"], [float(v) for _, v in r["values"]]) for r in data["result"]]

    def alerts(self):
        """Every pending or firing alert, as /api/v1/alerts lists them."""
        return self.api("alerts")["alerts"]

    def evaluated_since(self, when):
        """Whether every rule group has been evaluated after the unix time when."""
        groups = self.api("rules")["groups"]
        return bool(groups) and all(_unix(g["lastEvaluation"]) > when for g in groups)

    def poll(self, probe, timeout, interval=0.1):
        """The first truthy answer of probe() within timeout seconds, asked every interval seconds
        (connection errors while the server starts count as no answer); the last answer otherwise."""
        deadline = time.monotonic() + timeout
        result = None
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            try:
                result = probe()
                if result:
                    return result
            except OSError:
                pass
            time.sleep(interval)
        return result


def _unix(text):
    """Unix seconds of an RFC 3339 time as the API writes it (nanoseconds, Z)."""
    text = re.sub(r"(\.\d{6})\d*", r"\1", text).replace("Z", "+00:00")
    return datetime.datetime.fromisoformat(text).timestamp()
