"""Records the operation fixture (fixtures/xml/operations-slow-monitor.xml) from the live cluster:
see fixtures/xml/README.md. Run as root, with the cluster started, under the live lock:

    flock /tmp/corvane-live.lock python3 tests/live/record_operation_fixtures.py
"""

import operations
from tools import record_status as save


def main():
    with operations.slow_monitor():
        save("operations-slow-monitor")


if __name__ == "__main__":
    main()
