"""Records the fence-history fixtures (fixtures/xml/fence-*.xml) from the live cluster: see
fixtures/xml/README.md. Run as root, with the cluster started, under the live lock:

    flock /tmp/corvane-live.lock python3 tests/live/record_fence_fixtures.py
"""

import os
import sys

import fence_devices
from tools import tool

XML_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "xml")


def save(name):
    path = os.path.join(XML_DIR, name + ".xml")
    with open(path, "w") as f:
        f.write(tool("crm_mon", "-Xr").stdout)
    sys.stderr.write("recorded %s\n" % os.path.normpath(path))


def main():
    with fence_devices.installed():
        fence_devices.reboot("ghost1")
        fence_devices.reboot("ghost2", expect_ok=False)
        fence_devices.confirm("ghost3")
        fence_devices.reboot("ghost1")
        with fence_devices.pending_reboot("ghost4"):
            save("fence-pending")
        save("fence-history")
        fence_devices.history_cleaned()
        save("fence-cleaned")


if __name__ == "__main__":
    main()
