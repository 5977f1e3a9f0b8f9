"""corvane-alert-agent as an alert of the live cluster, configured with Pacemaker's own cibadmin, and
a Dummy resource whose monitor can be made to fail:

    with pacemaker_alert.configured(agent) as alert:   # alert.socket: where the exporter listens
        with pacemaker_alert.flaky_resource(alert.home) as state_file:
            ...

The socket's directory belongs to the account Pacemaker runs alert agents as (hacluster), as the
unit's runtime directory does; the agent runs from a copy there. Leaving, also when the body failed,
removes the alert (and the alerts section when it made it), deletes the resource and waits until
the cluster has stopped it, and removes the directory.
"""

import collections
import contextlib
import os
import pwd
import shutil
import tempfile

import cluster
from fixture import NODE
from tools import tool, wait_settled

ALERT = "corvane-live-events"
# Only a bound: the agent never waits, and a hang shows in Pacemaker's log as a timeout.
ALERT_TIMEOUT = "5s"
RESOURCE = "corvane-events-flaky"
MONITOR_INTERVAL_MS = 1000

Alert = collections.namedtuple("Alert", "home socket")


def _alert(agent, socket):
    return ('<alert id="{0}" path="{1}"><meta_attributes id="{0}-meta">'
            '<nvpair id="{0}-meta-timeout" name="timeout" value="{2}"/></meta_attributes>'
            '<select><select_nodes/><select_fencing/><select_resources/></select>'
            '<recipient id="{0}-socket" value="{3}"/></alert>').format(ALERT, agent, ALERT_TIMEOUT, socket)


@contextlib.contextmanager
def configured(agent):
    account = pwd.getpwnam(cluster.ACCOUNT[0])
    home = tempfile.mkdtemp(prefix="corvane-events-")
    made_section = False
    try:
        os.chown(home, account.pw_uid, account.pw_gid)
        os.chmod(home, 0o750)
        copy = shutil.copy(agent, home)
        socket = os.path.join(home, "alerts.sock")
        # The README's forms: the alert alone into an alerts section there is, else the section.
        if tool("cibadmin", "--query", "--scope", "alerts", check=False).returncode == 0:
            tool("cibadmin", "--create", "--scope", "alerts", "--xml-text", _alert(copy, socket))
        else:
            tool("cibadmin", "--create", "--scope", "configuration",
                 "--xml-text", "<alerts>%s</alerts>" % _alert(copy, socket))
            made_section = True
        yield Alert(home, socket)
    finally:
        where = "/cib/configuration/alerts" + ("" if made_section else "/alert[@id='%s']" % ALERT)
        tool("cibadmin", "--delete", "--xpath", where, check=False)
        shutil.rmtree(home, ignore_errors=True)


def _primitive(state_file):
    return ('<primitive id="{0}" class="ocf" provider="pacemaker" type="Dummy">'
            '<instance_attributes id="{0}-params"><nvpair id="{0}-state" name="state" value="{1}"/>'
            '</instance_attributes><operations>'
            '<op id="{0}-monitor" name="monitor" interval="{2}ms" timeout="10s"/></operations></primitive>'
            ).format(RESOURCE, state_file, MONITOR_INTERVAL_MS)


def fail_count(doc):
    """The resource's fail count on the node by a status document (0 without one)."""
    for history in doc.iterfind("node_history/node[@name='%s']/resource_history" % NODE):
        if history.get("id") == RESOURCE:
            return int(history.get("fail-count", "0"))
    return 0


def running(doc):
    r = next((r for r in doc.iter("resource") if r.get("id") == RESOURCE), None)
    return r is not None and r.get("active") == "true" and r.get("role") == "Started" and r.get("failed") == "false"


def wait_recovered(before):
    """Waits until the cluster has counted a failure of the resource beyond the fail count before
    and runs it again; returns the fail count then. (A failure from `crm_resource --fail` may
    count twice: Pacemaker's controller can raise the count for each of the two CIB changes the
    faked result makes.)"""
    seen = []
    wait_settled("%s running again after a failure" % RESOURCE,
                 lambda doc: fail_count(doc) > before and running(doc) and not seen.append(fail_count(doc)))
    return seen[-1]


@contextlib.contextmanager
def flaky_resource(home):
    """The resource started and monitored every second; yields its state file, whose removal makes
    the next monitor find it stopped."""
    state_file = os.path.join(home, RESOURCE + ".state")
    try:
        tool("cibadmin", "--create", "--scope", "resources", "--xml-text", _primitive(state_file))
        wait_settled(RESOURCE + " running", running)
        yield state_file
    finally:
        tool("cibadmin", "--delete", "--scope", "resources", "--xml-text", '<primitive id="%s"/>' % RESOURCE,
             check=False)
        wait_settled("the cluster without " + RESOURCE,
                     lambda doc: not any(r.get("id") == RESOURCE for r in doc.iter("resource")))
