#!/usr/bin/python3
"""What reading Corosync costs a scrape on the live test cluster, next to the two tool runs a
text-matching exporter makes per scrape. As root:

    python3 bench/corosync_cost.py [--bin build/corvane] [--runs 100]

Uses the live cluster recorded by tests/live/cluster.py, or starts one and stops it again at
the end. Prints one JSON object: median and 90th percentile of the corosync collector's own
duration (pacemaker_scrape_collector_duration_seconds{collector="corosync"}, warm handles) and
of `corosync-cfgtool -s` plus `corosync-quorumtool -p` run one after the other. Every loop is
bounded in count and time; traffic stays on 127.0.0.1.
"""

import json
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(REPO, "tests", "live"), os.path.join(REPO, "tests", "e2e")]

import helpers  # noqa: E402
from live import bench_args, figures, live_cluster, timed_runs  # noqa: E402

LIMIT_S = 120
DURATION = re.compile(rb'^pacemaker_scrape_collector_duration_seconds\{collector="corosync"\} (\S+)$', re.M)


def peer_tool_runs(runs):
    """Wall time of the two tools a text-matching exporter runs per scrape."""
    # corosync-quorumtool exits non-zero without quorum; the time is what counts.
    return timed_runs(runs, [["corosync-cfgtool", "-s"], ["corosync-quorumtool", "-p"]], {}, check=False)


def collector_durations(binary, runs):
    exp = helpers.Exporter(binary=binary, env={"CIB_file": None}, log_lines=["level: info"], corosync=True)
    try:
        exp.wait_listening()
        for _ in range(3):
            exp.request("GET", "/metrics", timeout=30)
        took = []
        deadline = time.monotonic() + LIMIT_S
        for _ in range(runs):
            if time.monotonic() > deadline:
                break
            status, _, body = exp.request("GET", "/metrics", timeout=30)
            if status != 200:
                raise RuntimeError("status %d" % status)
            took.append(float(DURATION.search(body).group(1)))
        return figures(took)
    finally:
        exp.close()


def main():
    args = bench_args()
    with live_cluster():
        result = {
            "load_before": open("/proc/loadavg").read().split()[:3],
            "corosync_collector": collector_durations(args.bin, args.runs),
            "peer_tool_runs": peer_tool_runs(args.runs),
            "load_after": open("/proc/loadavg").read().split()[:3],
        }
    print(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
