"""The shipped alerting rules in a real Prometheus scraping corvane on the live cluster: the
healthy cluster raises nothing but the alert about its missing fencing; an injected failure, a
ban and a disabled resource raise the alerts about them and no others, and undoing each takes
them away again."""

import unittest

import changes
from alerting import HEALTHY, LiveAlertsTestCase
from fixture import NODE

# change, a query that answers once Prometheus has scraped it, the alerts it adds to the
# healthy ones
CASES = [
    # crm_resource --fail records a failed monitor; the cluster recovers the resource in place,
    # and one failure is far from the default migration threshold. (dummy2: changes_test counts
    # the failures of dummy1.)
    (lambda: changes.failure("dummy2"), "pacemaker_failures_count > 0",
     {("PacemakerFailedOperation", "dummy2_asyncmon_0@" + NODE)}),
    # Banned from the only node, dummy2 runs nowhere though it should.
    (lambda: changes.ban("dummy2"), "pacemaker_bans_count > 0", {("PacemakerResourceNotRunning", "dummy2")}),
    # Disabled, it is stopped on purpose.
    (lambda: changes.disabled("dummy2"), 'pacemaker_resource_instances{id="dummy2",role="Stopped"}', set()),
]


class LiveAlertsTest(LiveAlertsTestCase):
    def test_alerts_follow_changes(self):
        self.start_prometheus(self.start_exporter())
        self.wait_for_alerts(HEALTHY, "healthy")
        for change, shown, adds in CASES:
            with change():
                self.wait_for_alerts(HEALTHY | adds, "while the change holds", shown)
            self.wait_for_alerts(HEALTHY, "after the change is undone")


if __name__ == "__main__":
    unittest.main()
