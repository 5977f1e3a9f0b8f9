"""Node health and a slow-starting resource on the live cluster:

    with node_states.health("yellow"):   # a #health- attribute under node-health-strategy
        ...
    with node_states.slow_dummy() as doc: # doc: the status document while its start is pending
        ...
    with node_states.slow_dummy(sleep=4, monitor_interval=10):  # also a monitor that sleeps as long
        ...

Leaving, also when the body failed, puts the cluster back as it was: the health attribute and the
strategy removed (or the strategy restored), the slow resource deleted and its stop waited for.
"""

import contextlib

from fixture import NODE
from tools import status_document, tool, wait_for, wait_settled

HEALTH_ATTRIBUTE = "#health-corvane"
SLOW_RESOURCE = "corvane-slow"
# Seconds every operation of the slow resource sleeps (the Dummy agent's op_sleep).
SLOW_SLEEP = 6
# Limits that only keep a broken cluster from hanging a run.
HEALTH_TIMEOUT = 30
START_TIMEOUT = 30


def _node(doc):
    return next((n for n in doc.iterfind("nodes/node") if n.get("name") == NODE), None)


def health_of(doc):
    node = _node(doc) if doc is not None else None
    return node.get("health") if node is not None else None


def _strategy():
    done = tool("crm_attribute", "--type", "crm_config", "--name", "node-health-strategy", "--query", "--quiet",
                check=False)
    return done.stdout.strip() if done.returncode == 0 else None


@contextlib.contextmanager
def health(colour, strategy="migrate-on-red"):
    """The live node's health shown as colour (green, yellow or red) under the strategy (custom
    shows the colour and, with the node-health scores at their default 0, moves nothing)."""
    before = _strategy()
    try:
        tool("crm_attribute", "--type", "crm_config", "--name", "node-health-strategy", "--update", strategy)
        tool("crm_attribute", "--node", NODE, "--name", HEALTH_ATTRIBUTE, "--lifetime", "reboot", "--update", colour)
        wait_for("the node's health to be " + colour, lambda: health_of(status_document()) == colour, HEALTH_TIMEOUT)
        yield
    finally:
        tool("crm_attribute", "--node", NODE, "--name", HEALTH_ATTRIBUTE, "--lifetime", "reboot", "--delete",
             check=False)
        if before is None:
            tool("crm_attribute", "--type", "crm_config", "--name", "node-health-strategy", "--delete", check=False)
        else:
            tool("crm_attribute", "--type", "crm_config", "--name", "node-health-strategy", "--update", before,
                 check=False)
        wait_settled("the node's health back to green", lambda doc: health_of(doc) in (None, "green"))


def _slow_primitive(sleep, monitor_interval):
    monitor = ('<op id="{0}-monitor" name="monitor" interval="{1}s" timeout="{2}s"/>'.format(
        SLOW_RESOURCE, monitor_interval, START_TIMEOUT) if monitor_interval else "")
    return ('<primitive id="{0}" class="ocf" provider="pacemaker" type="Dummy">'
            '<instance_attributes id="{0}-params"><nvpair id="{0}-op_sleep" name="op_sleep" value="{1}"/>'
            '</instance_attributes><operations><op id="{0}-start" name="start" interval="0" timeout="{2}s"/>'
            '<op id="{0}-stop" name="stop" interval="0" timeout="{2}s"/>{3}</operations></primitive>'
            ).format(SLOW_RESOURCE, sleep, START_TIMEOUT, monitor)


def slow_role(doc):
    if doc is None:
        return None
    return next((r.get("role") for r in doc.iter("resource") if r.get("id") == SLOW_RESOURCE), None)


@contextlib.contextmanager
def slow_dummy(sleep=SLOW_SLEEP, monitor_interval=None):
    """A Dummy resource whose every operation takes sleep seconds, with a recurring monitor every
    monitor_interval seconds when given; yields the status document printed while the start is
    pending (its role "Starting")."""
    try:
        tool("cibadmin", "--create", "--scope", "resources", "--xml-text", _slow_primitive(sleep, monitor_interval))
        doc = wait_for("a pending start of " + SLOW_RESOURCE,
                       lambda: (d := status_document()) is not None and slow_role(d) == "Starting" and d,
                       START_TIMEOUT, interval=0.2)
        yield doc
    finally:
        tool("cibadmin", "--delete", "--scope", "resources", "--xml-text", '<primitive id="%s"/>' % SLOW_RESOURCE,
             check=False)
        wait_settled("the cluster without " + SLOW_RESOURCE, lambda doc: slow_role(doc) is None)
