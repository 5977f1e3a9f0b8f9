#!/usr/bin/python3
"""What status reuse saves on the live test cluster with a few hundred Dummy resources
loaded: two scrapers at a fixed interval, reuse off and on. As root:

    python3 bench/status_reuse_live.py [--bin build/corvane] [--resources 300]
                                       [--interval 2] [--seconds 125]

Uses the live cluster recorded by tests/live/cluster.py, or starts one and stops it again
at the end; the resources are removed again before it ends. Prints one JSON object per
setting: the CPU of the exporter and its children per scrape, and crm_mon runs per minute
(a scrape that says it reused the status ran none). Every loop is bounded in count and
time; traffic stays on 127.0.0.1.
"""

import argparse
import json
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(REPO, "tests", "live"), os.path.join(REPO, "tests", "e2e")]

import helpers  # noqa: E402
import tools  # noqa: E402
from e2e_load import proc_cpu  # noqa: E402
from live import live_cluster  # noqa: E402

PREFIX = "corvane-bench-dummy-"
SETTLE_S = 300


def load_resources(count):
    """`count` Dummy primitives without recurring operations, so an idle cluster stays idle."""
    primitives = "".join('<primitive id="%s%d" class="ocf" provider="pacemaker" type="Dummy"/>' % (PREFIX, i)
                         for i in range(count))
    tools.tool("cibadmin", "--modify", "--scope", "resources", "--xml-text",
               "<resources>%s</resources>" % primitives, timeout=120)
    tools.wait_settled("%d Dummy resources running" % count,
                       lambda doc: sum(1 for r in doc.iter("resource") if r.get("id", "").startswith(PREFIX)
                                       and r.get("active") == "true") == count, timeout=SETTLE_S)


def remove_resources():
    tools.tool("cibadmin", "--delete-all", "--xpath", "//primitive[starts-with(@id,'%s')]" % PREFIX,
               "--force", check=False, timeout=120)
    tools.wait_settled("the Dummy resources gone",
                       lambda doc: not any(r.get("id", "").startswith(PREFIX) for r in doc.iter("resource")),
                       timeout=SETTLE_S)


def scrapers(binary, max_age, interval, seconds):
    """Two scrapers, each every `interval` seconds for `seconds`."""
    exp = helpers.Exporter(binary=binary, args=["--collector.crm_mon.reuse-status-max-age=" + max_age],
                           env={"CIB_file": None}, log_lines=["level: info"])
    try:
        exp.wait_listening()
        exp.request("GET", "/metrics", timeout=60)
        own0, kids0 = proc_cpu(exp.pid)
        results = []
        lock = threading.Lock()

        def scraper(offset):
            time.sleep(offset)
            start = time.monotonic()
            for n in range(int(seconds / interval)):
                status, _, body = exp.request("GET", "/metrics", timeout=60)
                reused = b"\npacemaker_status_reused 1\n" in body
                with lock:
                    results.append((status, reused))
                pause = start + (n + 1) * interval - time.monotonic()
                if pause > 0:
                    time.sleep(pause)

        threads = [threading.Thread(target=scraper, args=(o * interval / 2,), daemon=True) for o in range(2)]
        t0 = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join(seconds * 3)
        elapsed = time.monotonic() - t0
        own1, kids1 = proc_cpu(exp.pid)
        n = len(results)
        runs = sum(1 for _, reused in results if not reused)
        return {"reuse_status_max_age": max_age, "scrapes": n, "failed": sum(1 for s, _ in results if s != 200),
                "cpu_ms_per_scrape": round(((own1 - own0) + (kids1 - kids0)) / n * 1000, 2),
                "own_cpu_ms_per_scrape": round((own1 - own0) / n * 1000, 2),
                "children_cpu_ms_per_scrape": round((kids1 - kids0) / n * 1000, 2),
                "crm_mon_runs_per_minute": round(runs / elapsed * 60, 1)}
    finally:
        exp.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(REPO, "build", "corvane"))
    ap.add_argument("--resources", type=int, default=300)
    ap.add_argument("--interval", type=float, default=2.0)
    ap.add_argument("--seconds", type=float, default=125.0)
    args = ap.parse_args()
    with live_cluster():
        load_resources(args.resources)
        try:
            out = {"resources": args.resources, "interval_s": args.interval,
                   "off": scrapers(args.bin, "0s", args.interval, args.seconds),
                   "on": scrapers(args.bin, "60s", args.interval, args.seconds)}
        finally:
            remove_resources()
    print(json.dumps(out, indent=2))


if __name__ == "__main__":
    main()
