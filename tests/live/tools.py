"""Pacemaker's command-line tools against the live cluster, its status document, and waiting
on it."""

import subprocess
import sys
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


def wait_for(what, probe, timeout, watch=()):
    """Polls probe() until it gives something true and returns that. Fails on timeout, or
    as soon as one of watch, (name, is_alive) pairs, says its daemon has exited."""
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
        time.sleep(0.5)


def wait_settled(what, condition, timeout=SETTLE_TIMEOUT):
    """Waits until the cluster has no action left to take and its status document meets condition."""
    tool("crm_resource", "--wait", "--timeout", "%ds" % timeout, timeout=timeout + 30)
    return wait_for(what, lambda: condition(status_document()), timeout)
