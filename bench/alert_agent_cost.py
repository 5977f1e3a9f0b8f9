#!/usr/bin/env python3
"""What the alert agent costs the cluster per event: the wall time from starting the agent to
its exit (as Pacemaker starts it: a new process with the event in its environment), and the CPU
time it used, over --events events sent to a socket this script listens on, as the exporter does.
The same with the exporter stopped (no socket, and a socket nobody listens on), when the agent
drops each event. With --exporter-bin, the same for starting the exporter's own binary
(`corvane --help`), the floor of an agent mode inside it. Run pinned, away from the cores of other timing runs:
taskset -c 4-14 python3 bench/alert_agent_cost.py --agent build/corvane-alert-agent"""

import argparse
import os
import socket
import statistics
import tempfile
import threading
import time


def percentile(values, p):
    ordered = sorted(values)
    # Nearest rank.
    return ordered[max(0, min(len(ordered) - 1, -(-len(ordered) * p // 100) - 1))]


# The exporter's help text and start-up records would go to the terminal.
QUIET = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_WRONLY, 0) for fd in (1, 2)]


def run_once(argv, env, quiet):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=QUIET if quiet else [])
    _, status, usage = os.wait4(pid, 0)
    wall = (time.perf_counter_ns() - start) / 1e6
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        raise SystemExit("%s ended with status %r" % (argv[0], status))
    return wall, (usage.ru_utime + usage.ru_stime) * 1e3


def measure(argv, env, runs, quiet=False, warmup=20):
    for _ in range(warmup):
        run_once(argv, env, quiet)
    walls, cpus = [], []
    for _ in range(runs):
        wall, cpu = run_once(argv, env, quiet)
        walls.append(wall)
        cpus.append(cpu)
    return walls, cpus


def report(what, walls, cpus):
    print("%s: %d runs, wall median %.2f ms, p99 %.2f ms, max %.2f ms; CPU median %.2f ms, p99 %.2f ms"
          % (what, len(walls), statistics.median(walls), percentile(walls, 99), max(walls),
             statistics.median(cpus), percentile(cpus, 99)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", default="build/corvane-alert-agent")
    parser.add_argument("--events", type=int, default=1000)
    parser.add_argument("--exporter-bin", help="also time starting this exporter binary")
    args = parser.parse_args()
    agent = os.path.abspath(args.agent)

    with tempfile.TemporaryDirectory(prefix="corvane-agent-bench-") as tmp:
        path = os.path.join(tmp, "alerts.sock")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        listener.bind(path)
        listener.listen(128)
        received = []
        done = threading.Event()

        def receive():
            listener.settimeout(0.2)
            while not done.is_set():
                try:
                    conn, _ = listener.accept()
                except socket.timeout:
                    continue
                with conn:
                    conn.settimeout(5)
                    received.append(conn.recv(8192))

        receiver = threading.Thread(target=receive)
        receiver.start()
        try:
            env = {"CRM_alert_kind": "resource", "CRM_alert_version": "3.0.2", "CRM_alert_node": "node1",
                   "CRM_alert_rsc": "database", "CRM_alert_task": "monitor", "CRM_alert_interval": "10000",
                   "CRM_alert_rc": "7", "CRM_alert_target_rc": "0", "CRM_alert_status": "0",
                   "CRM_alert_desc": "not running", "CRM_alert_exec_time": "12",
                   "CRM_alert_timestamp_epoch": "1798982400", "CRM_alert_timestamp_usec": "123456",
                   "CRM_alert_recipient": path, "PATH": "/usr/bin:/bin"}
            walls, cpus = measure([agent], env, args.events)
            # Every connection is queued before the agent exits; the receiver may still be reading.
            deadline = time.monotonic() + 10
            while len(received) < args.events + 20 and time.monotonic() < deadline:
                time.sleep(0.01)
        finally:
            done.set()
            receiver.join()
            listener.close()
        report("corvane-alert-agent, one event each", walls, cpus)
        print("events received: %d of %d" % (len(received), args.events + 20))
        if len(received) != args.events + 20:
            raise SystemExit("events were dropped")

        # The exporter stopped: its socket gone with it, or left behind by a killed one with
        # nothing listening. The agent drops each event with a line on standard error.
        stale = os.path.join(tmp, "stale.sock")
        with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as s:
            s.bind(stale)
        for what, recipient in (("no socket", os.path.join(tmp, "gone.sock")), ("nothing listening", stale)):
            walls, cpus = measure([agent], dict(env, CRM_alert_recipient=recipient), args.events, quiet=True)
            report("corvane-alert-agent, exporter stopped (%s)" % what, walls, cpus)

    if args.exporter_bin:
        walls, cpus = measure([os.path.abspath(args.exporter_bin), "--help"], {"PATH": "/usr/bin:/bin"},
                              min(args.events, 200), quiet=True)
        report("%s --help" % args.exporter_bin, walls, cpus)


if __name__ == "__main__":
    main()
