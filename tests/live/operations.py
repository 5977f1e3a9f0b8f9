"""A Dummy resource with a slow recurring monitor on the live cluster, and what the operation
families should say of it by crm_mon's own attributes:

    with operations.slow_monitor() as doc:   # doc: the status document once its first monitor ran
        ...

Leaving, also when the body failed, deletes the resource and waits until the cluster has
stopped it and settled.
"""

import contextlib
import time

from tools import status_document, tool, wait_for, wait_settled

RESOURCE = "corvane-slow-monitor"
# Seconds every operation of the resource sleeps (the Dummy agent's op_sleep).
SLEEP = 1
# Long enough that the monitor runs once while a test looks; not whole seconds, so the interval
# label has a fraction.
INTERVAL_MS = 20500
# Limits that only keep a broken cluster from hanging a run.
OP_TIMEOUT = 10
RUN_TIMEOUT = 30

FAMILIES = ("pacemaker_operation_exec_time_seconds", "pacemaker_operation_queue_time_seconds",
            "pacemaker_operation_last_rc", "pacemaker_operation_last_rc_change_timestamp_seconds")


def _primitive():
    return ('<primitive id="{0}" class="ocf" provider="pacemaker" type="Dummy">'
            '<instance_attributes id="{0}-params"><nvpair id="{0}-op_sleep" name="op_sleep" value="{1}"/>'
            '</instance_attributes><operations>'
            '<op id="{0}-monitor" name="monitor" interval="{2}ms" timeout="{3}s"/>'
            '<op id="{0}-start" name="start" interval="0" timeout="{3}s"/>'
            '<op id="{0}-stop" name="stop" interval="0" timeout="{3}s"/></operations></primitive>'
            ).format(RESOURCE, SLEEP, INTERVAL_MS, OP_TIMEOUT)


def operations(doc):
    """[(node, operation_history element)] of the resource in a status document."""
    out = []
    for node in doc.iterfind("node_history/node"):
        for history in node.iterfind("resource_history"):
            if history.get("id") == RESOURCE:
                out.extend((node.get("name"), op) for op in history.iterfind("operation_history"))
    return out


def _monitored(doc):
    """Whether the first monitor has finished: while it runs, its entry is the pending one (call -1)."""
    interval = "%dms" % INTERVAL_MS
    return any(op.get("task") == "monitor" and op.get("interval") == interval and op.get("call") != "-1"
               for _, op in operations(doc))


@contextlib.contextmanager
def slow_monitor():
    """The resource started, with its first recurring monitor finished; yields that status document."""
    try:
        tool("cibadmin", "--create", "--scope", "resources", "--xml-text", _primitive())
        yield wait_for("the first monitor of " + RESOURCE,
                       lambda: (d := status_document()) is not None and _monitored(d) and d, RUN_TIMEOUT, interval=0.2)
    finally:
        tool("cibadmin", "--delete", "--scope", "resources", "--xml-text", '<primitive id="%s"/>' % RESOURCE,
             check=False)
        wait_settled("the cluster without " + RESOURCE, lambda doc: not operations(doc))


def _ms(text):
    if not text.endswith("ms") or not text[:-2].isdigit():
        raise AssertionError("not a count of milliseconds: %r" % text)
    return int(text[:-2])


def interval_label(ms):
    whole, part = divmod(ms, 1000)
    return str(whole) + ("." + ("%03d" % part).rstrip("0") if part else "")


def expected(doc):
    """{(family, frozenset of labels): value} the resource's operations give by the tool's own
    attributes; where a node lists an operation twice, each family keeps the larger value."""
    out = {}

    def keep(family, labels, value):
        key = (family, labels)
        out[key] = max(out.get(key, value), value)

    for node, op in operations(doc):
        labels = frozenset({"node": node, "resource": RESOURCE, "task": op.get("task"),
                            "interval": interval_label(_ms(op.get("interval", "0ms")))}.items())
        if op.get("exec-time") is not None:
            keep(FAMILIES[0], labels, _ms(op.get("exec-time")) / 1000)
        if op.get("queue-time") is not None:
            keep(FAMILIES[1], labels, _ms(op.get("queue-time")) / 1000)
        keep(FAMILIES[2], labels, int(op.get("rc")))
        if op.get("last-rc-change") is not None:
            keep(FAMILIES[3], labels, time.mktime(time.strptime(op.get("last-rc-change"), "%a %b %d %H:%M:%S %Y")))
    return out
