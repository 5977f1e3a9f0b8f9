"""Records the node-health and pending-action fixtures (fixtures/xml/node-health-*.xml,
pending-start.xml) from the live cluster: see fixtures/xml/README.md. Run as root, with the
cluster started, under the live lock:

    flock /tmp/corvane-live.lock python3 tests/live/record_node_fixtures.py
"""

import os
import sys

import node_states
from tools import tool

XML_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "xml")


def save(name, text=None):
    path = os.path.join(XML_DIR, name + ".xml")
    with open(path, "w") as f:
        f.write(text if text is not None else tool("crm_mon", "-Xr").stdout)
    sys.stderr.write("recorded %s\n" % os.path.normpath(path))


def main():
    for colour in ("yellow", "red"):
        with node_states.health(colour):
            save("node-health-" + colour)
    with node_states.slow_dummy():
        save("pending-start")


if __name__ == "__main__":
    main()
