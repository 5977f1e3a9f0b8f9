#!/usr/bin/env python3
"""A one-node Corosync + Pacemaker cluster on this machine, for the live tests and
for exploring by hand (as root):

    python3 tests/live/cluster.py start    # up, configured and settled, in about 30 s
    python3 tests/live/cluster.py status
    python3 tests/live/cluster.py stop     # Pacemaker, then Corosync; removes what they wrote

`start` returns once the cluster has settled and leaves it running in a session of
its own. Its details (process ids, the temporary directory holding corosync.conf and
the logs, what it must clean up) are in a state file: build/live-cluster/cluster.json
unless --state or CORVANE_LIVE_STATE names another.

Only one cluster can run on a machine (fixed IPC names, /var/lib/pacemaker), so
`start` refuses while another Corosync or Pacemaker runs or a CIB is stored.
"""

import argparse
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DEFAULT_STATE = os.path.join(REPO, "build", "live-cluster", "cluster.json")


def state_file():
    """The state file this process works with: CORVANE_LIVE_STATE, else the default."""
    return os.path.abspath(os.environ.get("CORVANE_LIVE_STATE") or DEFAULT_STATE)


NODE = "live1"
CLUSTER_NAME = "corvane-live"
RESOURCES = os.path.join(HERE, "resources.xml")
NODE_ATTRIBUTES = {"site": "east"}
ACCOUNT = ("hacluster", "haclient")

# Limits that only keep a broken start or stop from hanging.
QUORUM_TIMEOUT = 30
DC_TIMEOUT = 120
SETTLE_TIMEOUT = 120
PACEMAKER_STOP_TIMEOUT = 120
COROSYNC_STOP_TIMEOUT = 30
KILLED_TIMEOUT = 10
REAP_TIMEOUT = 10

CIB = "/var/lib/pacemaker/cib/cib.xml"
# Where the daemons keep state of their own: whatever a run adds below these
# is removed when it stops, and the directory owners pacemakerd changes are
# put back.
STATE_TREES = ("/var/lib/pacemaker", "/var/lib/corosync", "/var/log/pacemaker", "/var/log/corosync")
# Single entries that only these daemons create in shared directories.
RUN_ENTRIES = ("/run/crm", "/run/corosync.pid")
# libqb's shared-memory IPC files, named after the server's process id.
QB_SHM = re.compile(r"^qb-(?:corosync-)?(\d+)-")

TOOLS = ("corosync", "corosync-quorumtool", "pacemakerd", "crm_mon", "cibadmin", "crm_attribute", "crm_resource")
# Cluster tools see only this environment: no CIB_file or CIB_shadow from the caller.
TOOL_ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C"}


class ClusterError(Exception):
    """The cluster could not be started, changed or stopped; the text says why."""


def say(text):
    sys.stderr.write("live cluster: %s\n" % text)
    sys.stderr.flush()


# --- processes -------------------------------------------------------------

# Processes this Python process started, so it can reap them once they end.
_children = {}


def _stat(pid):
    """(state letter, start time in clock ticks, parent pid) of a process; None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    # The command stands in parentheses and may itself hold blanks.
    fields = text[text.rindex(")") + 2 :].split()
    return fields[0], int(fields[19]), int(fields[1])


def _record(pid):
    """A process as the state file keeps it: a pid alone could be reused by another process."""
    return {"pid": pid, "start": _stat(pid)[1]}


def running(proc):
    """Whether a recorded process still runs (a zombie has ended)."""
    if not proc:
        return False
    for child in list(_children.values()):
        child.poll()
    st = _stat(proc["pid"])
    return st is not None and st[0] != "Z" and st[1] == proc["start"]


def _children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            st = _stat(int(entry))
            if st is not None and st[2] == pid and st[0] != "Z":
                found.append(int(entry))
    return found


def cluster_processes():
    """[(pid, command)] of every running Corosync or Pacemaker process on the machine."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                comm = f.read().strip()
        except OSError:
            continue
        st = _stat(int(entry))
        if st is not None and st[0] != "Z" and (comm == "corosync" or comm.startswith("pacemaker")):
            found.append((int(entry), comm))
    return found


def _spawn(argv, workdir, name, env):
    """Starts a daemon in a session of its own, its output in the work directory."""
    with open(os.path.join(workdir, name + ".out"), "ab") as out:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                env=env, cwd=workdir, start_new_session=True)
    _children[proc.pid] = proc
    return proc


def _wait_reaped(procs, timeout):
    """Waits a little for ended processes to be reaped by whoever is their parent now, so a
    look at the process table right after a stop finds no zombie of ours."""
    deadline = time.monotonic() + timeout
    while any(_stat(p["pid"]) is not None and _stat(p["pid"])[1] == p["start"] for p in procs):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.1)
    return True


def _wait_ended(procs, timeout):
    deadline = time.monotonic() + timeout
    while any(running(p) for p in procs):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.1)
    return True


def _end(procs, sig, timeout, what):
    """Signals the processes still running and waits for them; SIGKILL for those that stay."""
    live = [p for p in procs if running(p)]
    for p in live:
        os.kill(p["pid"], sig)
    if _wait_ended(live, timeout):
        return
    stuck = [p for p in live if running(p)]
    say("%s did not stop within %ss; killing pid %s" % (what, timeout, ", ".join(str(p["pid"]) for p in stuck)))
    for p in stuck:
        os.kill(p["pid"], signal.SIGKILL)
    if not _wait_ended(stuck, KILLED_TIMEOUT):
        raise ClusterError("%s survived SIGKILL" % what)


# --- the state file --------------------------------------------------------


def load(state_path):
    with open(state_path) as f:
        return json.load(f)


def save(state, state_path):
    os.makedirs(os.path.dirname(os.path.abspath(state_path)), exist_ok=True)
    tmp = state_path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f, indent=2, sort_keys=True)
    os.replace(tmp, state_path)


def _listing():
    """Every path below the state trees, and each directory's owner and mode."""
    paths, owners = [], {}
    for tree in STATE_TREES:
        for root, dirs, files in os.walk(tree):
            st = os.lstat(root)
            owners[root] = [st.st_uid, st.st_gid, st.st_mode & 0o7777]
            paths.extend(os.path.join(root, n) for n in dirs + files)
    return paths, owners


# --- the cluster's tools ---------------------------------------------------


def tool(*argv, timeout=60, check=True, env=None):
    """Runs a cluster command-line tool against the live cluster (or env's CIB_file)."""
    try:
        done = subprocess.run(argv, env=dict(TOOL_ENV, **(env or {})), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        raise ClusterError("%s did not finish within %ss" % (" ".join(argv), timeout)) from None
    if check and done.returncode != 0:
        raise ClusterError("%s failed with exit status %d: %s"
                           % (" ".join(argv), done.returncode, (done.stderr or done.stdout).strip()))
    return done


def status_document():
    """The tool's status document (crm_mon -Xr) as an element, or None while the cluster does not answer."""
    done = tool("crm_mon", "-Xr", check=False, timeout=30)
    if done.returncode != 0:
        return None
    return ET.fromstring(done.stdout)


def wait_for(what, probe, timeout, watch=()):
    """Polls probe() until it gives something true and returns that; fails on timeout or when
    a watched daemon has exited."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        for name, proc in watch:
            if not running(proc):
                raise ClusterError("%s exited while waiting for %s" % (name, what))
        if time.monotonic() >= deadline:
            raise ClusterError("timed out after %ss waiting for %s" % (timeout, what))
        time.sleep(0.5)


def has_dc_with_quorum(doc):
    if doc is None:
        return False
    dc = doc.find("summary/current_dc")
    node = doc.find("nodes/node[@name='%s']" % NODE)
    return (dc is not None and dc.get("present") == "true" and dc.get("with_quorum") == "true"
            and node is not None and node.get("online") == "true")


def fixture_roles():
    """{primitive id: the role it settles in}: instances of a promotable clone are promoted."""
    roles = {}

    def walk(element, promotable):
        for child in element:
            if child.tag == "primitive":
                roles[child.get("id")] = "Promoted" if promotable else "Started"
            elif child.tag in ("group", "clone"):
                here = promotable or any(nv.get("name") == "promotable" and nv.get("value") == "true"
                                         for nv in child.findall("meta_attributes/nvpair"))
                walk(child, here)

    walk(ET.parse(RESOURCES).getroot(), False)
    return roles


def fixture_settled(doc):
    """Whether every resource of the fixture runs on the node in its settled role."""
    if not has_dc_with_quorum(doc):
        return False
    seen = {r.get("id"): r for r in doc.iter("resource")}
    for rid, role in fixture_roles().items():
        r = seen.get(rid)
        if r is None or r.get("active") != "true" or r.get("role") != role:
            return False
    return True


def settle():
    """Waits until the cluster has no action left to take."""
    tool("crm_resource", "--wait", "--timeout", "%ds" % SETTLE_TIMEOUT, timeout=SETTLE_TIMEOUT + 30)


def wait_settled(what, condition, timeout=SETTLE_TIMEOUT):
    """Waits for the cluster to settle and then for its status document to meet condition."""
    settle()
    return wait_for(what, lambda: condition(status_document()), timeout)


# --- start and stop --------------------------------------------------------


COROSYNC_CONF = """\
totem {{
    version: 2
    cluster_name: {cluster}
    transport: knet
    crypto_cipher: none
    crypto_hash: none
}}
nodelist {{
    node {{
        name: {node}
        nodeid: 1
        ring0_addr: 127.0.0.1
    }}
}}
quorum {{
    provider: corosync_votequorum
}}
system {{
    state_dir: {workdir}/corosync
}}
logging {{
    to_stderr: no
    to_syslog: no
    to_logfile: yes
    logfile: {workdir}/corosync.log
    timestamp: on
}}
"""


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
    others = cluster_processes()
    if others:
        raise ClusterError("Corosync or Pacemaker is already running here (%s): only one cluster can run on a "
                           "machine; stop that one first"
                           % ", ".join("pid %d %s" % p for p in others))
    if os.path.exists(CIB):
        raise ClusterError("%s exists (another cluster's, or one left by a run that was killed): the live "
                           "cluster starts from an empty CIB, so move it away first" % CIB)


def start(state_path):
    """Starts the cluster, loads the fixture and waits until it has settled."""
    if os.path.exists(state_path):
        say("stopping the cluster recorded in %s first" % state_path)
        stop(state_path)
    _preflight()
    began = time.monotonic()
    workdir = tempfile.mkdtemp(prefix="corvane-live-")
    # The daemons that run as hacluster write their log here too.
    os.chmod(workdir, 0o755)
    paths, owners = _listing()
    state = {
        "node": NODE,
        "workdir": workdir,
        "corosync": None,
        "pacemakerd": None,
        "daemons": [],
        "existing_paths": paths,
        "owners": owners,
        "existing_run_entries": [p for p in RUN_ENTRIES if os.path.lexists(p)],
        "ready": False,
    }
    save(state, state_path)
    try:
        os.mkdir(os.path.join(workdir, "corosync"))
        conf = os.path.join(workdir, "corosync.conf")
        with open(conf, "w") as f:
            f.write(COROSYNC_CONF.format(cluster=CLUSTER_NAME, node=NODE, workdir=workdir))
        proc = _spawn(["corosync", "-f", "-c", conf], workdir, "corosync", TOOL_ENV)
        state["corosync"] = _record(proc.pid)
        save(state, state_path)
        wait_for("Corosync quorum",
                 lambda: tool("corosync-quorumtool", "-s", check=False).returncode == 0,
                 QUORUM_TIMEOUT, watch=[("corosync", state["corosync"])])
        say("corosync up (pid %d) after %.1fs" % (proc.pid, time.monotonic() - began))

        _seed_cib(workdir)
        start_pacemaker(state_path)
        say("pacemaker up, %s is DC with quorum after %.1fs" % (NODE, time.monotonic() - began))

        tool("crm_attribute", "--type", "crm_config", "--name", "stonith-enabled", "--update", "false")
        tool("cibadmin", "--replace", "--scope", "resources", "--xml-file", RESOURCES)
        for name, value in NODE_ATTRIBUTES.items():
            tool("crm_attribute", "--node", NODE, "--name", name, "--update", value, "--lifetime", "forever")
        wait_settled("the fixture's resources to run", fixture_settled)
        state = load(state_path)
        state["ready"] = True
        save(state, state_path)
        say("settled after %.1fs; logs in %s" % (time.monotonic() - began, workdir))
    except BaseException:
        sys.stderr.write(log_tails(workdir))
        stop(state_path)
        raise


def _seed_cib(workdir):
    """Stores an empty CIB with a short election wait: one node has no peer to wait for, and
    Pacemaker's default wait of 20 s would double the time to start."""
    seed = os.path.join(workdir, "seed-cib.xml")
    with open(seed, "w") as f:
        f.write(tool("cibadmin", "--empty").stdout)
    tool("crm_attribute", "--type", "crm_config", "--name", "dc-deadtime", "--update", "2s", env={"CIB_file": seed})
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
    proc = _spawn(["pacemakerd"], workdir, "pacemakerd", env)
    state["pacemakerd"] = _record(proc.pid)
    save(state, state_path)
    wait_for("a DC with quorum", lambda: has_dc_with_quorum(status_document()), DC_TIMEOUT,
             watch=[("pacemakerd", state["pacemakerd"]), ("corosync", state["corosync"])])
    state["daemons"] = _known_daemons(state)
    save(state, state_path)


def _known_daemons(state):
    known = [d for d in state.get("daemons", []) if running(d)]
    pcmk = state.get("pacemakerd")
    if running(pcmk):
        pids = {d["pid"] for d in known}
        known += [_record(pid) for pid in _children_of(pcmk["pid"]) if pid not in pids]
    return known


def stop_pacemaker(state_path):
    """Stops Pacemaker (its resources first, as pacemakerd does on SIGTERM); Corosync keeps running."""
    state = load(state_path)
    daemons = _known_daemons(state)
    state["daemons"] = daemons
    save(state, state_path)
    pcmk = state.get("pacemakerd")
    if running(pcmk):
        _end([pcmk], signal.SIGTERM, PACEMAKER_STOP_TIMEOUT, "pacemakerd")
    # Daemons whose pacemakerd died before them.
    _end(daemons, signal.SIGTERM, KILLED_TIMEOUT, "Pacemaker's daemons")
    state["ended"] = state.get("ended", []) + [p for p in [pcmk, *daemons] if p]
    state["pacemakerd"] = None
    state["daemons"] = []
    save(state, state_path)


def stop(state_path):
    """Stops the recorded cluster, Pacemaker first, and removes what it wrote. False when nothing was recorded."""
    if not os.path.exists(state_path):
        return False
    stop_pacemaker(state_path)
    state = load(state_path)
    _end([state.get("corosync")], signal.SIGTERM, COROSYNC_STOP_TIMEOUT, "corosync")
    _remove_written(state)
    os.remove(state_path)
    _wait_reaped([p for p in [state.get("corosync"), *state.get("ended", [])] if p], REAP_TIMEOUT)
    return True


def _remove_written(state):
    existing = set(state["existing_paths"])
    added = []
    for tree in STATE_TREES:
        for root, dirs, files in os.walk(tree):
            added.extend(p for p in (os.path.join(root, n) for n in dirs + files) if p not in existing)
    for path in sorted(added, key=len, reverse=True):
        _remove(path)
    for path, (uid, gid, mode) in state["owners"].items():
        if os.path.isdir(path):
            os.chown(path, uid, gid)
            os.chmod(path, mode)
    for path in RUN_ENTRIES:
        if path not in state["existing_run_entries"]:
            _remove(path)
    ours = {p["pid"] for p in [state.get("corosync"), *state.get("ended", [])] if p}
    for name in os.listdir("/dev/shm"):
        m = QB_SHM.match(name)
        if m and int(m.group(1)) in ours:
            _remove(os.path.join("/dev/shm", name))
    shutil.rmtree(state["workdir"], ignore_errors=True)


def _remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.lexists(path):
        os.remove(path)


def log_tails(workdir, lines=30):
    """The end of each daemon log, for a failure message."""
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
        others = cluster_processes()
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
    parser.add_argument("--state", default=state_file(),
                        help="state file (default: %(default)s)")
    args = parser.parse_args(argv)
    state_path = os.path.abspath(args.state)
    try:
        if args.command == "start":
            start(state_path)
            print("live cluster up: node %s, state %s" % (NODE, state_path))
            print("look with `crm_mon -1r`; stop with `python3 %s stop%s`"
                  % (os.path.relpath(__file__), "" if state_path == DEFAULT_STATE else " --state " + state_path))
        elif args.command == "stop":
            if stop(state_path):
                print("live cluster stopped")
            else:
                print("no live cluster recorded in %s" % state_path)
        else:
            return 0 if status(state_path) else 3
    except ClusterError as e:
        say("%s failed: %s" % (args.command, e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
