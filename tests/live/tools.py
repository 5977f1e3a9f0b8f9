"""Pacemaker's command-line tools against the live cluster, its status document, and waiting
on it."""

import os
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

# Limits that only keep a broken cluster from hanging a run.
SETTLE_TIMEOUT = 120
# The tools see only this environment: no CIB_file or CIB_shadow from the caller.
TOOL_ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C"}


class ClusterError(Exception):
    """The cluster could not be started, changed or stopped; the text says why."""


def say(text):
    sys.stderr.write("live cluster: %s\n" % text)
    sys.stderr.flush()


def tool(*argv, timeout=60, check=True, env=None):
    """Runs a cluster command-line tool (env adds to its environment, e.g. a CIB_file)."""
    try:
        done = subprocess.run(argv, env=dict(TOOL_ENV, **(env or {})), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise ClusterError("%s did not finish within %ss" % (" ".join(argv), timeout)) from None
    if check and done.returncode != 0:
        raise ClusterError("%s failed with exit status %d: %s"
                           % (" ".join(argv), done.returncode, (done.stderr or done.stdout).strip()))
    return done


def status_document():
    """The status document (crm_mon -Xr) as an element, or None while the cluster does not answer."""
    done = tool("crm_mon", "-Xr", check=False, timeout=30)
    if done.returncode != 0:
        return None
    return ET.fromstring(done.stdout)


def record_status(name):
    """Saves the status document as the fixture fixtures/xml/<name>.xml (the recording scripts)."""
    path = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "xml",
                                         name + ".xml"))
    with open(path, "w") as f:
        f.write(tool("crm_mon", "-Xr").stdout)
    sys.stderr.write("recorded %s\n" % path)


def wait_for(what, probe, timeout, watch=(), interval=0.1):
    """Polls probe() every interval seconds until it gives something true and returns that. Fails
    on timeout, or as soon as one of watch, (name, is_alive) pairs, says its daemon has exited."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        for name, alive in watch:
            if not alive():
                raise ClusterError("%s exited while waiting for %s" % (name, what))
        if time.monotonic() >= deadline:
            raise ClusterError("timed out after %ss waiting for %s" % (timeout, what))
        time.sleep(interval)


def idle(doc):
    """Whether the cluster has no action left to take, by its status document: its DC's controller is
    idle, and the scheduler run on the live CIB plans no action. (crm_resource --wait asks the
    scheduler too, but only every 2 s.) The plan covers a change the DC has not yet reacted to."""
    dc = doc.find("summary/current_dc")
    if dc is None or dc.get("present") != "true":
        return False
    if "S_IDLE" not in tool("crmadmin", "--status", dc.get("name"), "--quiet", check=False).stdout:
        return False
    with tempfile.TemporaryDirectory(prefix="corvane-live-graph-") as tmp:
        graph = os.path.join(tmp, "graph.xml")
        if tool("crm_simulate", "--live-check", "--quiet", "--save-graph", graph, check=False).returncode != 0:
            return False
        # Pseudo-actions only order the real ones.
        return all(action.tag == "pseudo_event" for action in ET.parse(graph).getroot().iterfind("synapse/action_set/*"))


def wait_settled(what, condition, timeout=SETTLE_TIMEOUT):
    """Waits until the cluster has no action left to take and its status document meets condition."""
    def settled():
        doc = status_document()
        return doc is not None and idle(doc) and condition(doc)

    return wait_for(what, settled, timeout)
