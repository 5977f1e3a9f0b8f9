#!/usr/bin/python3
"""The real tool and the exporter on the live test cluster, next to the same CIB read
through CIB_file. As root:

    python3 bench/live.py [--bin build/corvane] [--runs 100]

Uses the live cluster recorded by tests/live/cluster.py, or starts one and stops it
again at the end. Prints one JSON object: median and 90th percentile wall time of a
`crm_mon -Xr` run and of a scrape, and the exporter's own and its tool's CPU per
scrape. Every loop is bounded in count and time; traffic stays on 127.0.0.1.
"""

import argparse
import contextlib
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(REPO, "tests", "live"), os.path.join(REPO, "tests", "e2e")]

import cluster  # noqa: E402
import helpers  # noqa: E402
import tools  # noqa: E402
from e2e_load import Client, percentile, proc_cpu  # noqa: E402

LIMIT_S = 120


def figures(seconds):
    return {"median_ms": round(statistics.median(seconds) * 1000, 1),
            "p90_ms": round(percentile(seconds, 90) * 1000, 1), "runs": len(seconds)}


def timed_runs(runs, argvs, env, check=True):
    """Wall time of running the commands one after the other, `runs` times (bounded by LIMIT_S)."""
    lat = []
    deadline = time.monotonic() + LIMIT_S
    for _ in range(runs):
        if time.monotonic() > deadline:
            break
        t0 = time.perf_counter()
        for argv in argvs:
            subprocess.run(argv, env=dict(tools.TOOL_ENV, **env), stdout=subprocess.DEVNULL, check=check, timeout=30)
        lat.append(time.perf_counter() - t0)
    return figures(lat)


def tool_runs(runs, env):
    """Wall time of crm_mon -Xr, started the way the exporter starts it."""
    return timed_runs(runs, [["/usr/sbin/crm_mon", "-Xr"]], env)


def scrapes(binary, runs, env, run_as=None):
    """Sequential scrapes over one connection after a few to warm up."""
    exp = helpers.Exporter(binary=binary, env=env, log_lines=["level: info"], run_as=run_as)
    try:
        exp.wait_listening()
        # Through runuser the program is runuser's only child.
        pid = helpers.children(exp.pid)[0][0] if run_as else exp.pid
        client = Client(exp.port)
        for _ in range(3):
            client.scrape()
        own0, tool0 = proc_cpu(pid)
        lat = []
        deadline = time.monotonic() + LIMIT_S
        for _ in range(runs):
            if time.monotonic() > deadline:
                break
            elapsed, _ = client.scrape()
            lat.append(elapsed)
        own1, tool1 = proc_cpu(pid)
        client.close()
        out = figures(lat)
        out["own_cpu_ms_per_scrape"] = round((own1 - own0) / len(lat) * 1000, 2)
        out["tool_cpu_ms_per_scrape"] = round((tool1 - tool0) / len(lat) * 1000, 2)
        return out
    finally:
        exp.close()


def bench_args():
    """--bin and --runs, as every live benchmark takes them."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(REPO, "build", "corvane"))
    ap.add_argument("--runs", type=int, default=100)
    return ap.parse_args()


@contextlib.contextmanager
def live_cluster():
    """The recorded live cluster, or one started here and stopped again at the end."""
    state = cluster.state_file()
    started = not os.path.exists(state)
    if started:
        cluster.start(state)
    try:
        yield
    finally:
        if started:
            cluster.stop(state)


def main():
    args = bench_args()
    with live_cluster():
        with tempfile.TemporaryDirectory(prefix="corvane-bench-") as tmp:
            saved = os.path.join(tmp, "cib.xml")
            with open(saved, "w") as f:
                f.write(tools.tool("cibadmin", "--query").stdout)
            os.chmod(tmp, 0o755)
            os.chmod(saved, 0o644)
            result = {
                "load_before": open("/proc/loadavg").read().split()[:3],
                "tool_live": tool_runs(args.runs, {}),
                "tool_cib_file": tool_runs(args.runs, {"CIB_file": saved}),
                "scrape_live": scrapes(args.bin, args.runs, {"CIB_file": None}),
                "scrape_live_hacluster": scrapes(args.bin, args.runs, {"CIB_file": None}, run_as=cluster.ACCOUNT),
                "scrape_cib_file": scrapes(args.bin, args.runs, {"CIB_file": saved}),
                "load_after": open("/proc/loadavg").read().split()[:3],
            }
    print(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
