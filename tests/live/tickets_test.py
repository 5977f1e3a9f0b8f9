"""A ticket granted, put on standby and revoked with crm_ticket --force on the live cluster
(tickets.py) shows in the next scrape, and so does the resource that depends on it starting
and stopping; leaving removes the ticket and every ticket series."""

import math
import time
import unittest

import tickets
from livetest import ABSENT, LiveTestCase

TICKET_FAMILIES = ("pacemaker_ticket_granted", "pacemaker_ticket_standby",
                   "pacemaker_ticket_last_granted_timestamp_seconds", "pacemaker_ticket_owner_info",
                   "pacemaker_ticket_expires_timestamp_seconds", "pacemaker_ticket_term")
OF = {"ticket": tickets.TICKET}


def within(began, ended):
    """The tool prints whole seconds."""
    return lambda v: math.floor(began) <= v <= math.ceil(ended)


class LiveTicketTest(LiveTestCase):
    def ticket(self, granted, standby, last_granted):
        dependent = {"id": tickets.RESOURCE}
        # A stopped resource sends no state samples, only its instance count.
        runs = granted and not standby
        return [("pacemaker_ticket_granted", OF, granted),
                ("pacemaker_ticket_standby", OF, standby),
                ("pacemaker_ticket_last_granted_timestamp_seconds", OF, last_granted),
                ("pacemaker_resource_active", dependent, 1 if runs else ABSENT),
                ("pacemaker_resource_instances", dict(dependent, role="Started" if runs else "Stopped"), 1),
                # Booth sets these; crm_ticket alone does not.
                ("pacemaker_ticket_owner_info", OF, ABSENT),
                ("pacemaker_ticket_expires_timestamp_seconds", OF, ABSENT),
                ("pacemaker_ticket_term", OF, ABSENT)]

    def test_grant_standby_and_revoke_show_with_the_dependent_resource(self):
        exp = self.start_exporter()
        self.assertSamples(self.scrape(exp), [(name, {}, ABSENT) for name in TICKET_FAMILIES])
        with tickets.dependent():
            with self.subTest("granted"):
                began = time.time()
                tickets.grant()
                granted_at = within(began, time.time())
                scraped = self.scrape(exp)
                self.assertSamples(scraped, self.ticket(1, 0, granted_at))
                when = next(iter(v for k, v in scraped.items()
                                 if k[0] == "pacemaker_ticket_last_granted_timestamp_seconds"))

            with self.subTest("on standby"):
                tickets.standby()
                self.assertSamples(self.scrape(exp), self.ticket(1, 1, when))

            with self.subTest("revoked: the resource stays stopped, last-granted stays"):
                tickets.revoke()
                self.assertSamples(self.scrape(exp), self.ticket(0, 0, when))
        self.assertSamples(self.scrape(exp), [(name, {}, ABSENT) for name in TICKET_FAMILIES])


if __name__ == "__main__":
    unittest.main()
