"""Records the ticket fixtures (fixtures/xml/tickets-*.xml) from the live cluster: see
fixtures/xml/README.md. Run as root, with the cluster started, under the live lock:

    flock /tmp/corvane-live.lock python3 tests/live/record_ticket_fixtures.py
"""

import tickets
from tools import record_status as save


def main():
    with tickets.dependent():
        tickets.grant()
        save("tickets-granted")
        tickets.standby()
        save("tickets-standby")
        tickets.revoke()
        save("tickets-revoked")


if __name__ == "__main__":
    main()
