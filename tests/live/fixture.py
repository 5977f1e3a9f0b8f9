"""What the live cluster runs: one node, the resources of resources.xml, a node attribute."""

import os
import xml.etree.ElementTree as ET

from tools import tool

NODE = "live1"
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "resources.xml")
NODE_ATTRIBUTES = {"site": "east"}


def load():
    """Turns STONITH off (there is no fencing device) and loads the resources and the node attribute."""
    tool("crm_attribute", "--type", "crm_config", "--name", "stonith-enabled", "--update", "false")
    tool("cibadmin", "--replace", "--scope", "resources", "--xml-file", RESOURCES)
    for name, value in NODE_ATTRIBUTES.items():
        tool("crm_attribute", "--node", NODE, "--name", name, "--update", value, "--lifetime", "forever")


def roles():
    """{primitive id: the role it settles in}: instances of a promotable clone are promoted."""
    found = {}

    def walk(element, promotable):
        for child in element:
            if child.tag == "primitive":
                found[child.get("id")] = "Promoted" if promotable else "Started"
            elif child.tag in ("group", "clone"):
                walk(child, promotable or any(nv.get("name") == "promotable" and nv.get("value") == "true"
                                              for nv in child.findall("meta_attributes/nvpair")))

    walk(ET.parse(RESOURCES).getroot(), False)
    return found


def has_dc_with_quorum(doc):
    """Whether the node is online and DC with quorum, by a status document (None: no answer)."""
    if doc is None:
        return False
    dc = doc.find("summary/current_dc")
    node = doc.find("nodes/node[@name='%s']" % NODE)
    return (dc is not None and dc.get("present") == "true" and dc.get("with_quorum") == "true"
            and node is not None and node.get("online") == "true")


def settled(doc):
    """Whether every resource runs on the node in its settled role."""
    if not has_dc_with_quorum(doc):
        return False
    seen = {r.get("id"): r for r in doc.iter("resource")}
    for rid, role in roles().items():
        r = seen.get(rid)
        if r is None or r.get("active") != "true" or r.get("role") != role:
            return False
    return True
