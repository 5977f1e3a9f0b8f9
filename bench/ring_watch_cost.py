#!/usr/bin/python3
"""What crm_mon's membership signal (the count of rings Corosync installed, one cmap read) costs
a scrape with status reuse on. As root, with a bench build (-DCORVANE_BENCH=ON):

    python3 bench/ring_watch_cost.py [--bench build-bench/bench/ring_watch_cost] [--reads 20000]

Starts the two-node Corosync pair of tests/live/corosync_pair.py (namespaces of its own, nothing
shared touched) and runs the reads in node A's namespace. Prints one JSON object: the reader's
wall time and CPU per read, and Corosync's own CPU per read. Bounded in count; traffic stays on
127.x addresses inside the pair's namespaces.
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(REPO, "tests", "live"), os.path.join(REPO, "tests", "e2e")]

from corosync_pair import NAMESPACES, Pair, run  # noqa: E402


def ticks(pid):
    """User and system CPU of a process, in clock ticks."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=os.path.join(REPO, "build-bench", "bench", "ring_watch_cost"))
    parser.add_argument("--reads", type=int, default=20000)
    args = parser.parse_args()
    with Pair() as pair:
        # `ip netns exec`, `unshare` and the shell each exec the next: the process is corosync.
        corosync = pair.corosync[0].pid
        before = ticks(corosync)
        got = run("ip", "netns", "exec", NAMESPACES[0], args.bench, str(args.reads))
        spent = ticks(corosync) - before
        result = json.loads(got.stdout)
        result["corosync_cpu_per_read_us"] = round(spent / os.sysconf("SC_CLK_TCK") / args.reads * 1e6, 1)
        print(json.dumps(result))


if __name__ == "__main__":
    main()
