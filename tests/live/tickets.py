"""A ticket on the live cluster with a Dummy resource that depends on it (an rsc_ticket
constraint, loss-policy stop), changed with crm_ticket --force as a site without booth would:

    with tickets.dependent():
        tickets.grant()      # the resource starts
        tickets.standby()    # the resource stops, the ticket still granted
        tickets.revoke()     # the resource stays stopped
        ...

Each change waits until the status document shows it. Leaving, also when the body failed,
removes the constraint, the resource and the ticket's state (crm_ticket --cleanup).
"""

import contextlib

from tools import status_document, tool, wait_settled

TICKET = "corvane-ticket"
RESOURCE = "corvane-ticketed"
CONSTRAINT = "corvane-ticketed-needs-ticket"


def _ticket(doc):
    return next((t for t in doc.iterfind("tickets/ticket") if t.get("id") == TICKET), None)


def _active(doc):
    r = next((r for r in doc.iter("resource") if r.get("id") == RESOURCE), None)
    return r is not None and r.get("active") == "true"


def _shows(what, status, standby, active):
    def shown(doc):
        t = _ticket(doc)
        return t is not None and t.get("status") == status and t.get("standby") == standby and _active(doc) == active
    wait_settled(what, lambda doc: doc is not None and shown(doc))


def grant():
    tool("crm_ticket", "--ticket", TICKET, "--grant", "--force")
    tool("crm_ticket", "--ticket", TICKET, "--activate")
    _shows("%s granted and %s started" % (TICKET, RESOURCE), "granted", "false", True)


def standby():
    tool("crm_ticket", "--ticket", TICKET, "--standby")
    _shows("%s on standby and %s stopped" % (TICKET, RESOURCE), "granted", "true", False)


def revoke():
    tool("crm_ticket", "--ticket", TICKET, "--activate")
    tool("crm_ticket", "--ticket", TICKET, "--revoke", "--force")
    _shows("%s revoked and %s stopped" % (TICKET, RESOURCE), "revoked", "false", False)


@contextlib.contextmanager
def dependent():
    try:
        tool("cibadmin", "--create", "--scope", "resources", "--xml-text",
             '<primitive id="%s" class="ocf" provider="pacemaker" type="Dummy"/>' % RESOURCE)
        tool("cibadmin", "--create", "--scope", "constraints", "--xml-text",
             '<rsc_ticket id="%s" rsc="%s" ticket="%s" loss-policy="stop"/>' % (CONSTRAINT, RESOURCE, TICKET))
        yield
    finally:
        tool("cibadmin", "--delete", "--scope", "constraints", "--xml-text",
             '<rsc_ticket id="%s"/>' % CONSTRAINT, check=False)
        tool("crm_resource", "--resource", RESOURCE, "--meta", "--set-parameter", "target-role",
             "--parameter-value", "Stopped", check=False)
        wait_settled("%s stopped" % RESOURCE, lambda doc: doc is not None and not _active(doc))
        tool("cibadmin", "--delete", "--scope", "resources", "--xml-text", '<primitive id="%s"/>' % RESOURCE,
             check=False)
        tool("crm_ticket", "--ticket", TICKET, "--revoke", "--force", check=False)
        tool("crm_ticket", "--ticket", TICKET, "--cleanup", "--force", check=False)
        wait_settled("the cluster without %s and %s" % (RESOURCE, TICKET),
                     lambda doc: doc is not None and _ticket(doc) is None and not any(
                         r.get("id") == RESOURCE for r in doc.iter("resource")))
