#!/usr/bin/env python3
"""A one-node Corosync + Pacemaker cluster on this machine, for the live tests and for
exploring by hand (as root):

    python3 tests/live/cluster.py start    # up, configured and settled, in about 5 s
    python3 tests/live/cluster.py status
    python3 tests/live/cluster.py stop     # Pacemaker, then Corosync; removes what they wrote

`start` returns once the cluster has settled and leaves it running in a session of its
own. Its details (process ids, the temporary directory holding corosync.conf and the
logs, what to clean up) are in a state file: build/live-cluster/cluster.json unless
--state or CORVANE_LIVE_STATE names another.

Only one cluster can run on a machine (fixed IPC names, /var/lib/pacemaker), so `start`
refuses while another Corosync or Pacemaker runs or a CIB is stored; with
CORVANE_LIVE_WAIT=<seconds> it first waits that long for the other one to go (test runs
of several checkouts on one machine).
"""

import argparse
import fcntl
import json
import os
import pwd
import shutil
import sys
import tempfile
import time

from corosync_conf import corosync_conf
import fixture
import footprint
import processes
from fixture import NODE
from processes import running
from tools import TOOL_ENV, ClusterError, say, status_document, tool, wait_for, wait_settled

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_STATE = os.path.join(REPO, "build", "live-cluster", "cluster.json")
CLUSTER_NAME = "corvane-live"
ACCOUNT = ("hacluster", "haclient")
CIB = "/var/lib/pacemaker/cib/cib.xml"
START_LOCK = "/run/lock/corvane-live-cluster.lock"
TOOLS = ("corosync", "corosync-quorumtool", "pacemakerd", "crm_mon", "cibadmin", "crm_attribute", "crm_resource")

# Limits that only keep a broken start or stop from hanging.
QUORUM_TIMEOUT = 30
DC_TIMEOUT = 120
PACEMAKER_STOP_TIMEOUT = 120
COROSYNC_STOP_TIMEOUT = 30

def state_file():
    """The state file this process works with: CORVANE_LIVE_STATE, else the default."""
    return os.path.abspath(os.environ.get("CORVANE_LIVE_STATE") or DEFAULT_STATE)


def load(state_path):
    with open(state_path) as f:
        return json.load(f)


def save(state, state_path):
    os.makedirs(os.path.dirname(state_path), exist_ok=True)
    tmp = state_path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f, indent=2, sort_keys=True)
    os.replace(tmp, state_path)


def _preflight():
    if os.geteuid() != 0:
        raise ClusterError("the live cluster needs root: Corosync and Pacemaker run as root and keep their "
                           "state in /var/lib/pacemaker")
    missing = [t for t in TOOLS if shutil.which(t, path=TOOL_ENV["PATH"]) is None]
    if missing:
        raise ClusterError("%s not found: install the corosync and pacemaker packages "
                           "(scripts/install-deps.sh)" % ", ".join(missing))
    try:
        pwd.getpwnam(ACCOUNT[0])
    except KeyError:
        raise ClusterError("no %s account: install the pacemaker package" % ACCOUNT[0]) from None


def _machine_busy():
    """Why another cluster holds this machine, or None."""
    others = processes.cluster_processes()
    if others:
        return ("Corosync or Pacemaker is already running here (%s): only one cluster can run on a "
                "machine; stop that one first" % ", ".join("pid %d %s" % p for p in others))
    if os.path.exists(CIB):
        return ("%s exists (another cluster's, or one left by a run that was killed): the live "
                "cluster starts from an empty CIB, so move it away first" % CIB)
    return None


def _claim_machine():
    """Waits up to CORVANE_LIVE_WAIT seconds (default 0) for the machine to be free and returns a
    lock to hold until this cluster's Corosync runs, so two waiting starts cannot both see it free."""
    lock = open(START_LOCK, "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    deadline = time.monotonic() + float(os.environ.get("CORVANE_LIVE_WAIT") or 0)
    while (reason := _machine_busy()) is not None:
        if time.monotonic() >= deadline:
            lock.close()
            raise ClusterError(reason)
        time.sleep(2)
    return lock


def start(state_path):
    """Starts the cluster, loads the fixture and waits until it has settled."""
    if os.path.exists(state_path):
        say("stopping the cluster recorded in %s first" % state_path)
        stop(state_path)
    _preflight()
    claim = _claim_machine()
    began = time.monotonic()
    workdir = tempfile.mkdtemp(prefix="corvane-live-")
    # The daemons running as hacluster write their log here too.
    os.chmod(workdir, 0o755)
    state = {"node": NODE, "workdir": workdir, "corosync": None, "pacemakerd": None, "daemons": [], "ended": [],
             "before": footprint.snapshot(), "ready": False}
    save(state, state_path)
    try:
        os.mkdir(os.path.join(workdir, "corosync"))
        conf = os.path.join(workdir, "corosync.conf")
        with open(conf, "w") as f:
            f.write(corosync_conf(CLUSTER_NAME, [(NODE, 1, "127.0.0.1")], workdir + "/corosync",
                                  workdir + "/corosync.log"))
        state["corosync"] = corosync = processes.spawn(["corosync", "-f", "-c", conf], workdir, "corosync", TOOL_ENV)
        save(state, state_path)
        claim.close()
        wait_for("Corosync quorum", lambda: tool("corosync-quorumtool", "-s", check=False).returncode == 0,
                 QUORUM_TIMEOUT, watch=[("corosync", lambda: running(corosync))])
        say("corosync up (pid %d) after %.1fs" % (corosync["pid"], time.monotonic() - began))

        _seed_cib(workdir)
        start_pacemaker(state_path)
        say("pacemaker up, %s is DC with quorum after %.1fs" % (NODE, time.monotonic() - began))

        fixture.load()
        wait_settled("the fixture's resources to run", fixture.settled)
        state = load(state_path)
        state["ready"] = True
        save(state, state_path)
        say("settled after %.1fs; logs in %s" % (time.monotonic() - began, workdir))
    except BaseException:
        claim.close()
        sys.stderr.write(log_tails(workdir))
        stop(state_path)
        raise


def _seed_cib(workdir):
    """Stores an empty CIB with a short election wait: one node has no peer to wait for, and
    Pacemaker's default wait of 20 s would more than double the time to start."""
    seed = os.path.join(workdir, "seed-cib.xml")
    with open(seed, "w") as f:
        f.write(tool("cibadmin", "--empty").stdout)
    tool("crm_attribute", "--type", "crm_config", "--name", "dc-deadtime", "--update", "500ms", env={"CIB_file": seed})
    account = pwd.getpwnam(ACCOUNT[0])
    shutil.copyfile(seed, CIB)
    os.chown(CIB, account.pw_uid, account.pw_gid)
    os.chmod(CIB, 0o600)


def start_pacemaker(state_path):
    """Starts Pacemaker on the running Corosync and waits until the node is DC with quorum."""
    state = load(state_path)
    workdir = state["workdir"]
    log = os.path.join(workdir, "pacemaker.log")
    if not os.path.exists(log):
        open(log, "a").close()
        account = pwd.getpwnam(ACCOUNT[0])
        os.chown(log, account.pw_uid, account.pw_gid)
        os.chmod(log, 0o660)
    run_dir = os.path.join(workdir, "run")
    os.makedirs(run_dir, exist_ok=True)
    env = dict(TOOL_ENV, PCMK_logfile=log, PCMK_logfacility="none",
               # The agents keep their state files here instead of /run.
               HA_VARRUN=run_dir + "/")
    state["pacemakerd"] = pacemakerd = processes.spawn(["pacemakerd"], workdir, "pacemakerd", env)
    save(state, state_path)
    corosync = state["corosync"]
    wait_for("a DC with quorum", lambda: fixture.has_dc_with_quorum(status_document()), DC_TIMEOUT,
             watch=[("pacemakerd", lambda: running(pacemakerd)), ("corosync", lambda: running(corosync))])
    state["daemons"] = _daemons(state)
    save(state, state_path)


def _daemons(state):
    """Pacemaker's daemons: those recorded that still run, and pacemakerd's children now."""
    known = [d for d in state["daemons"] if running(d)]
    if running(state["pacemakerd"]):
        pids = {d["pid"] for d in known}
        known += [processes.record(pid) for pid in processes.children_of(state["pacemakerd"]["pid"])
                  if pid not in pids]
    return known


def stop_pacemaker(state_path):
    """Stops Pacemaker, which stops its resources first; Corosync keeps running."""
    state = load(state_path)
    state["daemons"] = daemons = _daemons(state)
    save(state, state_path)
    pacemakerd = state["pacemakerd"]
    processes.end([pacemakerd], PACEMAKER_STOP_TIMEOUT, "pacemakerd")
    # Daemons whose pacemakerd died before them.
    processes.end(daemons, processes.KILLED_TIMEOUT, "Pacemaker's daemons")
    state["ended"] += [p for p in [pacemakerd, *daemons] if p]
    state["pacemakerd"] = None
    state["daemons"] = []
    save(state, state_path)


def stop(state_path):
    """Stops the recorded cluster, Pacemaker first, and removes what it wrote.
    False when no cluster is recorded."""
    if not os.path.exists(state_path):
        return False
    stop_pacemaker(state_path)
    state = load(state_path)
    processes.end([state["corosync"]], COROSYNC_STOP_TIMEOUT, "corosync")
    ended = [p for p in [state["corosync"], *state["ended"]] if p]
    footprint.remove_added(state["before"], {p["pid"] for p in ended})
    shutil.rmtree(state["workdir"], ignore_errors=True)
    os.remove(state_path)
    processes.wait_reaped(ended)
    left = processes.cluster_processes()
    if left:
        raise ClusterError("still running after the stop: %s" % ", ".join("pid %d %s" % p for p in left))
    return True


def log_tails(workdir, lines=30):
    """The end of each daemon's log, for a failure message."""
    out = []
    for name in ("corosync.out", "corosync.log", "pacemakerd.out", "pacemaker.log"):
        path = os.path.join(workdir, name)
        try:
            with open(path, errors="replace") as f:
                tail = f.readlines()[-lines:]
        except OSError:
            continue
        if tail:
            out.append("--- %s (last %d lines)\n%s" % (path, len(tail), "".join(tail)))
    return "".join(out)


def status(state_path):
    """Prints what is recorded and what runs; whether the cluster is up."""
    if not os.path.exists(state_path):
        print("no live cluster recorded in %s" % state_path)
        others = processes.cluster_processes()
        if others:
            print("other cluster processes: %s" % ", ".join("pid %d %s" % p for p in others))
        return False
    state = load(state_path)
    up = state["ready"] and running(state["corosync"]) and running(state["pacemakerd"])
    print("state:      %s" % state_path)
    print("node:       %s" % state["node"])
    print("work dir:   %s (corosync.conf, corosync.log, pacemaker.log)" % state["workdir"])
    for name in ("corosync", "pacemakerd"):
        proc = state[name]
        print("%-11s %s" % (name + ":", "pid %d, %s" % (proc["pid"], "running" if running(proc) else "ended")
                            if proc else "not started"))
    print("ready:      %s" % ("yes" if up else "no"))
    if up:
        print(tool("crm_mon", "-1r", check=False).stdout, end="")
    return up


def main(argv=None):
    parser = argparse.ArgumentParser(description="A one-node Corosync + Pacemaker cluster for corvane's live tests.")
    parser.add_argument("command", choices=("start", "stop", "status"))
    parser.add_argument("--state", default=state_file(), help="state file (default: %(default)s)")
    args = parser.parse_args(argv)
    state_path = os.path.abspath(args.state)
    try:
        if args.command == "start":
            start(state_path)
            print("live cluster up: node %s, state %s" % (NODE, state_path))
            print("look with `crm_mon -1r`; stop with `python3 %s stop%s`"
                  % (os.path.relpath(__file__), "" if state_path == DEFAULT_STATE else " --state " + state_path))
        elif args.command == "stop":
            print("live cluster stopped" if stop(state_path) else "no live cluster recorded in %s" % state_path)
        else:
            return 0 if status(state_path) else 3
    except ClusterError as e:
        say("%s failed: %s" % (args.command, e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
