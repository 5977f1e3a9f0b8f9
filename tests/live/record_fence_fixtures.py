"""Records the fence-history fixtures (fixtures/xml/fence-*.xml) from the live cluster: see
fixtures/xml/README.md. Run as root, with the cluster started, under the live lock:

    flock /tmp/corvane-live.lock python3 tests/live/record_fence_fixtures.py
"""

import fence_devices
from tools import record_status as save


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
