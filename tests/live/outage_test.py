"""Pacemaker stopped under a running exporter: scrapes say so, and recover once it is back."""

import unittest

from livetest import LiveTestCase, steady

import changes

SUCCESS = ("pacemaker_scrape_collector_success", frozenset({("collector", "crm_mon")}))
# crm_mon's exit status when it cannot reach the cluster.
NOT_CONNECTED = "couldn't get crm_mon information: crm_mon execution failed: exit status 102"


class LivePacemakerOutageTest(LiveTestCase):
    def test_scrapes_fail_while_pacemaker_is_stopped_and_recover_after(self):
        exp = self.start_exporter()
        before = steady(self.scrape(exp))
        self.assertEqual(before[SUCCESS], 1)

        with changes.pacemaker_stopped():
            during = self.scrape(exp)
            # Corosync still runs: its collector goes on publishing, as do those that need no
            # Pacemaker (SBD, the event counters) and the process figures.
            self.assertEqual(sorted({name for name, labels in during
                                     if not name.startswith(("corosync_", "pacemaker_events_", "process_"))
                                     and ("collector", "sbd") not in labels
                                     and ("collector", "alerts") not in labels}),
                             ["corvane_build_info", "pacemaker_scrape_collector_duration_seconds",
                              "pacemaker_scrape_collector_success"])
            self.assertEqual(during[SUCCESS], 0)
            self.assertTrue(exp.stdout.wait_for("ERROR: crm_mon collector failed after ", 5), exp.stdout.text())
            self.assertIn(NOT_CONNECTED, exp.stdout.text())
            status, _, body = exp.request("GET", "/xml", timeout=30)
            self.assertEqual(status, 503)
            self.assertEqual(body, b"Couldn't create crm_mon execution failed: exit status 102")

        # The same exporter, with nothing restarted but Pacemaker.
        self.assertEqual(steady(self.scrape(exp)), before)


if __name__ == "__main__":
    unittest.main()
