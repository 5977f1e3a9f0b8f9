"""The cluster's daemons as processes: recorded by pid and start time (a pid alone may be
reused), started in a session of their own, and ended by signal."""

import os
import signal
import subprocess
import time

from tools import ClusterError, say

# Waits after SIGKILL, and for whoever is a process's parent now to reap it.
KILLED_TIMEOUT = 10
REAP_TIMEOUT = 10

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


def record(pid):
    """A process as the state file keeps it."""
    return {"pid": pid, "start": _stat(pid)[1]}


def _exists(proc):
    st = _stat(proc["pid"])
    return st is not None and st[1] == proc["start"]


def running(proc):
    """Whether a recorded process still runs (a zombie has ended)."""
    if not proc:
        return False
    for child in list(_children.values()):
        child.poll()
    st = _stat(proc["pid"])
    return st is not None and st[0] != "Z" and st[1] == proc["start"]


def children_of(pid):
    """The pids of the running processes whose parent is pid."""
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


def spawn(argv, workdir, name, env):
    """Starts a daemon in a session of its own, its output in workdir/<name>.out; its record."""
    with open(os.path.join(workdir, name + ".out"), "ab") as out:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                env=env, cwd=workdir, start_new_session=True)
    _children[proc.pid] = proc
    return record(proc.pid)


def _wait(procs, still, timeout):
    deadline = time.monotonic() + timeout
    while any(still(p) for p in procs):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.1)
    return True


def end(procs, timeout, what):
    """SIGTERM to the processes still running, then waits; SIGKILL for those that stay."""
    live = [p for p in procs if running(p)]
    for p in live:
        os.kill(p["pid"], signal.SIGTERM)
    if _wait(live, running, timeout):
        return
    stuck = [p for p in live if running(p)]
    say("%s did not stop within %ss; killing pid %s" % (what, timeout, ", ".join(str(p["pid"]) for p in stuck)))
    for p in stuck:
        os.kill(p["pid"], signal.SIGKILL)
    if not _wait(stuck, running, KILLED_TIMEOUT):
        raise ClusterError("%s survived SIGKILL" % what)


def wait_reaped(procs):
    """Waits a little for ended processes to be reaped by their parent of now, so that a look
    at the process table right after a stop finds no zombie of ours."""
    return _wait(procs, _exists, REAP_TIMEOUT)
