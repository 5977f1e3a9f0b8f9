"""Changes to the live cluster that are undone afterwards, each a context manager:

    with changes.standby():
        ...                       # the node is in standby and its resources have stopped
    ...                           # online again, the fixture running as before

Entering waits until the cluster shows the change in its status document; leaving,
also when the body failed, undoes it and waits until the fixture runs as it did.
"""

import contextlib
import threading

import cluster
import fixture
import processes
from fixture import NODE
from tools import ClusterError, tool, wait_settled


def _resource(doc, rid):
    return next((r for r in doc.iter("resource") if r.get("id") == rid), None)


def _active(doc, rid):
    r = _resource(doc, rid)
    return r is not None and r.get("active") == "true"


def _node(doc, name):
    return doc.find("nodes/node[@name='%s']" % name)


def _has(doc, path, **attrs):
    return any(all(e.get(k) == v for k, v in attrs.items()) for e in doc.iterfind(path))


@contextlib.contextmanager
def _change(what, apply, shows, undo, gone):
    """shows and gone are conditions on the status document: the change in place, and undone."""
    apply()
    try:
        wait_settled(what, lambda doc: doc is not None and shows(doc))
        yield
    finally:
        undo()
        wait_settled("the fixture back after " + what, lambda doc: fixture.settled(doc) and gone(doc))


def standby(node=NODE):
    """The node in standby: every resource stops."""
    return _change(
        "standby of " + node,
        lambda: tool("crm_standby", "--node", node, "--update", "on"),
        lambda doc: _node(doc, node).get("standby") == "true" and not any(
            r.get("active") == "true" for r in doc.iter("resource")),
        lambda: tool("crm_standby", "--node", node, "--delete"),
        lambda doc: _node(doc, node).get("standby") == "false")


def maintenance_mode():
    """The cluster property maintenance-mode set: resources stay as they are, unmanaged."""
    return _change(
        "maintenance mode",
        lambda: tool("crm_attribute", "--type", "crm_config", "--name", "maintenance-mode", "--update", "true"),
        lambda doc: _has(doc, "summary/cluster_options", **{"maintenance-mode": "true"}),
        lambda: tool("crm_attribute", "--type", "crm_config", "--name", "maintenance-mode", "--delete"),
        lambda doc: _has(doc, "summary/cluster_options", **{"maintenance-mode": "false"}))


def ban(rid, node=NODE):
    """A ban of the resource from the node (crm_resource --ban): on one node it stops."""
    return _change(
        "a ban of %s from %s" % (rid, node),
        lambda: tool("crm_resource", "--ban", "--resource", rid, "--node", node),
        lambda doc: _has(doc, "bans/ban", resource=rid, node=node) and not _active(doc, rid),
        lambda: tool("crm_resource", "--clear", "--resource", rid),
        lambda doc: not _has(doc, "bans/ban", resource=rid))


def failure(rid, node=NODE):
    """A failure of the resource on the node (crm_resource --fail); the cluster recovers it in place
    and keeps the failed operation and the fail count until the resource is cleaned up."""
    def failed(doc):
        return any(f.get("op_key", "").startswith(rid + "_") for f in doc.iterfind("failures/failure"))

    return _change(
        "a failure of %s on %s" % (rid, node),
        lambda: tool("crm_resource", "--fail", "--resource", rid, "--node", node),
        lambda doc: failed(doc) and _active(doc, rid),
        lambda: tool("crm_resource", "--cleanup", "--resource", rid, "--node", node),
        lambda doc: not failed(doc))


def disabled(rid):
    """The resource disabled (meta attribute target-role Stopped): it stops and is counted as disabled."""
    return _change(
        "%s disabled" % rid,
        lambda: tool("crm_resource", "--resource", rid, "--meta", "--set-parameter", "target-role",
                     "--parameter-value", "Stopped"),
        lambda doc: _resource(doc, rid).get("target_role") == "Stopped" and not _active(doc, rid),
        lambda: tool("crm_resource", "--resource", rid, "--meta", "--delete-parameter", "target-role"),
        lambda doc: _resource(doc, rid).get("target_role") is None)


class _Stopping:
    """Pacemaker's stop run in a thread of its own, so the body can watch it shut down."""

    # stop_pacemaker's own bound: SIGTERM and the wait, then SIGKILL to what is left.
    BOUND = cluster.PACEMAKER_STOP_TIMEOUT + 2 * processes.KILLED_TIMEOUT + processes.REAP_TIMEOUT

    def __init__(self, path):
        self.error = None
        self._thread = threading.Thread(target=self._stop, args=(path,), daemon=True)
        self._thread.start()

    def _stop(self, path):
        try:
            cluster.stop_pacemaker(path)
        except Exception as e:  # raised again by wait()
            self.error = e

    def wait(self):
        """Until Pacemaker has stopped; raises what stopping it raised."""
        self._thread.join(self.BOUND)
        if self._thread.is_alive():
            raise ClusterError("Pacemaker did not stop within %ss" % self.BOUND)
        if self.error:
            raise self.error


@contextlib.contextmanager
def pacemaker_stopping():
    """Pacemaker told to stop on the node (its resources first), Corosync still running; yields
    at once, with wait() to wait until it has stopped. Afterwards it is started again and
    waited for until the fixture runs."""
    path = cluster.state_file()
    stopping = _Stopping(path)
    try:
        yield stopping
    finally:
        try:
            stopping.wait()
        finally:
            if not processes.running(cluster.load(path)["pacemakerd"]):
                cluster.start_pacemaker(path)
            wait_settled("the fixture after Pacemaker started again", fixture.settled)


@contextlib.contextmanager
def pacemaker_stopped():
    """Pacemaker stopped on the node (its resources first), Corosync still running; started
    again afterwards and waited for until the fixture runs."""
    with pacemaker_stopping() as stopping:
        stopping.wait()
        yield
