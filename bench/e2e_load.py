#!/usr/bin/python3
"""Load run of one corvane process against one saved status document.

Starts the binary (built with the stand-in status tool) at one log level,
scrapes its metrics path and prints one JSON object with the figures:
latency, the exporter's own CPU per scrape and its children's, resident
memory at fixed points, memory under concurrent scrapers, wrk throughput and
the time compression adds. Every loop is bounded in count and in time; all
traffic stays on 127.0.0.1.
"""

import argparse
import http.client
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

LISTENING = b"Listening and serving corvane on ["  # http:// or https://
SHUTDOWN_TEXT = b"Shutting down server..."
CLK_TCK = os.sysconf("SC_CLK_TCK")
LINE = re.compile(rb"^\[(PANIC|FATAL|ERROR|WARNING|INFO|DEBUG|TRACE)\] \S+  (\[[^\]]+:\d+\])?: .*\n\Z", re.S)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def proc_cpu(pid):
    """(own, children) CPU seconds of a process from /proc/<pid>/stat."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    utime, stime, cutime, cstime = (int(x) for x in fields[11:15])
    return (utime + stime) / CLK_TCK, (cutime + cstime) / CLK_TCK


def proc_mem_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def percentile(values, p):
    s = sorted(values)
    if not s:
        return float("nan")
    k = min(len(s) - 1, max(0, int(round(p / 100.0 * (len(s) - 1)))))
    return s[k]


class Client:
    """One keep-alive connection to the metrics path; over TLS with an ssl context, with an Authorization
    header value when given."""

    def __init__(self, port, timeout=60, tls=None, authorization=None):
        self.port = port
        self.timeout = timeout
        self.tls = tls
        self.authorization = authorization
        self.conn = None

    def scrape(self, encoding=None):
        headers = {"Accept-Encoding": encoding} if encoding else {"Accept-Encoding": "identity"}
        if self.authorization:
            headers["Authorization"] = self.authorization
        for attempt in range(2):
            if self.conn is None:
                if self.tls:
                    self.conn = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=self.timeout,
                                                            context=self.tls)
                else:
                    self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
            try:
                t0 = time.perf_counter()
                self.conn.request("GET", "/metrics", headers=headers)
                resp = self.conn.getresponse()
                body = resp.read()
                elapsed = time.perf_counter() - t0
                if resp.status != 200:
                    raise RuntimeError("status %d: %r" % (resp.status, body[:200]))
                if encoding and resp.getheader("Content-Encoding") != encoding:
                    raise RuntimeError("asked for %s, got %r" % (encoding, resp.getheader("Content-Encoding")))
                return elapsed, len(body)
            except (ConnectionError, http.client.HTTPException):
                self.conn.close()
                self.conn = None
                if attempt:
                    raise
        raise RuntimeError("unreachable")

    def close(self):
        if self.conn is not None:
            self.conn.close()


class Exporter:
    def __init__(self, binary, doc, level, workdir, max_size, args=()):
        self.dir = tempfile.mkdtemp(prefix="run-", dir=workdir)
        self.port = free_port()
        self.log_path = os.path.join(self.dir, "exporter.log")
        self.stdout_path = os.path.join(self.dir, "stdout.log")
        self.stderr_path = os.path.join(self.dir, "stderr.log")
        config = os.path.join(self.dir, "corvane.yaml")
        with open(config, "w") as f:
            f.write("address: 127.0.0.1\nport: %d\nlog:\n  level: %s\n  log_path: %s\n  max_size: %s\n"
                    % (self.port, level, self.log_path, max_size))
        env = dict(os.environ, STANDIN_XML=doc)
        self.stdout = open(self.stdout_path, "wb")
        self.stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([binary, "--config", config, *args], stdout=self.stdout, stderr=self.stderr,
                                     stdin=subprocess.DEVNULL, env=env)
        self.scrapes = 0
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("exporter exited with %d: %s" % (self.proc.returncode, self.read(self.stderr_path)))
            if LISTENING in self.read(self.stdout_path):
                return
            time.sleep(0.05)
        self.kill()
        raise RuntimeError("exporter did not start listening within 30 s")

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return f.read()

    @property
    def pid(self):
        return self.proc.pid

    def stop(self):
        """Graceful stop; returns the exit status."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=45)
        except subprocess.TimeoutExpired:
            self.kill()
            return None
        finally:
            self.stdout.close()
            self.stderr.close()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=10)

    def log_files(self):
        """The live log file and its rotated predecessors, oldest first."""
        names = [self.log_path + ".%d" % i for i in range(4, 0, -1)] + [self.log_path]
        return [n for n in names if os.path.exists(n)]


def sequential(exp, client, count, limit_s, encoding=None):
    lat = []
    deadline = time.monotonic() + limit_s
    size = 0
    for _ in range(count):
        if time.monotonic() > deadline:
            break
        elapsed, size = client.scrape(encoding)
        exp.scrapes += 1
        lat.append(elapsed)
    return lat, size


def concurrent(exp, clients, per_client, limit_s):
    """Scrapers on parallel connections; returns peak VmRSS seen and latencies."""
    peak = [0]
    stop = threading.Event()
    lat = []
    lock = threading.Lock()
    errors = []

    def watch():
        while not stop.is_set():
            peak[0] = max(peak[0], proc_mem_kb(exp.pid, "VmRSS"))
            stop.wait(0.02)

    def work():
        c = Client(exp.port)
        deadline = time.monotonic() + limit_s
        try:
            for _ in range(per_client):
                if time.monotonic() > deadline:
                    break
                elapsed, _ = c.scrape()
                with lock:
                    lat.append(elapsed)
                    exp.scrapes += 1
        except Exception as e:  # reported in the result
            errors.append(str(e))
        finally:
            c.close()

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    workers = [threading.Thread(target=work, daemon=True) for _ in range(clients)]
    for w in workers:
        w.start()
    for w in workers:
        w.join(limit_s + 60)
    stop.set()
    watcher.join(5)
    return peak[0], lat, errors


def run_wrk(port, seconds):
    if not shutil.which("wrk"):
        return None
    out = subprocess.run(["wrk", "-c4", "-t2", "-d%ds" % seconds, "--timeout", "10s",
                          "http://127.0.0.1:%d/metrics" % port],
                         capture_output=True, text=True, timeout=seconds + 60).stdout
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    non2xx = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
    done = re.search(r"(\d+) requests in", out)
    return {"requests_per_s": float(m.group(1)) if m else None,
            "requests": int(done.group(1)) if done else None,
            "non_2xx": int(non2xx.group(1)) if non2xx else 0}


def check_log_lines(exp):
    """Every record reached both destinations whole and in the same order."""
    out = exp.read(exp.stdout_path)
    # Standard output also carries two texts written outside the logger.
    first_nl = out.index(b"\n", out.index(LISTENING)) + 1
    out = out[:out.index(LISTENING)] + out[first_nl:]
    out = out.replace(SHUTDOWN_TEXT + b"[", b"[", 1)
    file_text = b"".join(exp.read(p) for p in exp.log_files())
    lines = out.splitlines(keepends=True)
    bad = [l for l in lines if not LINE.match(l)]
    return {"stdout_records": len(lines), "file_records": file_text.count(b"\n"),
            "malformed": len(bad), "first_malformed": bad[0][:160].decode("utf-8", "replace") if bad else "",
            "identical": out == file_text}


def standin_alone(doc, runs, limit_s):
    """Latency of the stand-in tool by itself, read through a pipe."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "crm_mon_standin.sh")
    env = dict(os.environ, STANDIN_XML=doc)
    lat = []
    deadline = time.monotonic() + limit_s
    for _ in range(runs):
        if time.monotonic() > deadline:
            break
        t0 = time.perf_counter()
        subprocess.run([script, "-Xr"], stdout=subprocess.PIPE, env=env, check=True, timeout=30)
        lat.append(time.perf_counter() - t0)
    return statistics.median(lat) * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--doc", required=True)
    ap.add_argument("--level", default="info")
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--scrapes", type=int, default=50, help="sequential scrapes per encoding")
    ap.add_argument("--long", type=int, default=0, help="total scrapes to reach for the flatness check")
    ap.add_argument("--concurrent", type=int, default=4)
    ap.add_argument("--concurrent-scrapes", type=int, default=15)
    ap.add_argument("--wrk", type=int, default=10, help="wrk seconds; 0 skips it")
    ap.add_argument("--compression", action="store_true")
    ap.add_argument("--max-size", default="10MB")
    ap.add_argument("--check-log", action="store_true")
    ap.add_argument("--limit", type=float, default=900, help="seconds any one phase may take")
    a = ap.parse_args()

    res = {"doc": os.path.basename(a.doc), "level": a.level,
           "standin_ms": round(standin_alone(a.doc, 30, 60), 2)}
    exp = Exporter(a.bin, a.doc, a.level, a.workdir, a.max_size)
    client = Client(exp.port)
    try:
        sequential(exp, client, 3, a.limit)
        cpu0, child0 = proc_cpu(exp.pid)
        n0 = exp.scrapes
        rss20 = rss30 = None
        lat = []
        size = 0
        while len(lat) < max(a.scrapes, 30 - exp.scrapes):
            part, size = sequential(exp, client, 1, a.limit)
            lat += part
            if exp.scrapes == 20:
                rss20 = proc_mem_kb(exp.pid, "VmRSS")
            if exp.scrapes == 30:
                rss30 = proc_mem_kb(exp.pid, "VmRSS")
        cpu1, child1 = proc_cpu(exp.pid)
        n = exp.scrapes - n0
        res.update({
            "body_bytes": size,
            "median_ms": round(statistics.median(lat) * 1000, 2),
            "p90_ms": round(percentile(lat, 90) * 1000, 2),
            "cpu_ms_per_scrape": round((cpu1 - cpu0) / n * 1000, 2),
            "child_cpu_ms_per_scrape": round((child1 - child0) / n * 1000, 2),
            "rss_kb_after_20": rss20,
            "rss_kb_after_30": rss30,
        })
        if a.compression:
            med = statistics.median(lat)
            for enc in ("gzip", "zstd"):
                el, csize = sequential(exp, client, a.scrapes, a.limit, enc)
                res[enc + "_median_ms"] = round(statistics.median(el) * 1000, 2)
                res[enc + "_added_ms"] = round((statistics.median(el) - med) * 1000, 2)
                res[enc + "_bytes"] = csize
        res["hwm_kb_sequential"] = proc_mem_kb(exp.pid, "VmHWM")
        if a.concurrent:
            peak, clat, errors = concurrent(exp, a.concurrent, a.concurrent_scrapes, a.limit)
            res.update({"concurrent": a.concurrent, "concurrent_peak_rss_kb": peak,
                        "concurrent_median_ms": round(statistics.median(clat) * 1000, 2) if clat else None,
                        "concurrent_errors": errors[:3]})
        if a.wrk:
            res["wrk"] = run_wrk(exp.port, a.wrk)
            res["rss_kb_after_wrk"] = proc_mem_kb(exp.pid, "VmRSS")
        if a.long:
            marks = {}
            deadline = time.monotonic() + a.limit
            while exp.scrapes < a.long and time.monotonic() < deadline:
                sequential(exp, client, 1, a.limit)
                if exp.scrapes % 100 == 0:
                    marks[exp.scrapes] = proc_mem_kb(exp.pid, "VmRSS")
            res["rss_kb_by_scrape"] = marks
            res["rss_kb_after_long"] = proc_mem_kb(exp.pid, "VmRSS")
            res["long_scrapes"] = exp.scrapes
        res["rss_kb_end"] = proc_mem_kb(exp.pid, "VmRSS")
        res["hwm_kb"] = proc_mem_kb(exp.pid, "VmHWM")
        res["scrapes_total"] = exp.scrapes
    finally:
        client.close()
        res["exit_status"] = exp.stop()
    if a.check_log:
        res["log_check"] = check_log_lines(exp)
    if res.get("exit_status") == 0:
        shutil.rmtree(exp.dir, ignore_errors=True)
    else:
        res["run_dir"] = exp.dir
    print(json.dumps(res), flush=True)


if __name__ == "__main__":
    sys.exit(main())
