"""Collectors turned off at start, and chosen per scrape with collect[] / exclude[], against the
stand-in build: what is left out runs nothing and sends nothing."""

import unittest

from prometheus_client.parser import text_string_to_metric_families

from tool_runs_test import ToolRunsTestCase


def scraped(body):
    """(family names, the collectors of the collector meta-metrics)"""
    families, collectors = set(), set()
    for family in text_string_to_metric_families(body.decode()):
        families.add(family.name)
        for s in family.samples:
            if s.name.startswith("pacemaker_scrape_collector_"):
                collectors.add(s.labels["collector"])
    return families, collectors


class CollectorSwitchTest(ToolRunsTestCase):
    def start_switched(self, args=(), corosync=False):
        exp = self.start_standin(args=args, env={"STANDIN_COUNT": self.counter}, corosync=corosync)
        exp.wait_listening()
        return exp

    def test_a_collector_turned_off_runs_nothing_and_sends_nothing(self):
        exp = self.start_switched(args=["--no-collector.crm_mon"])
        status, _, body = exp.request("GET", "/metrics")
        self.assertEqual(status, 200, body)
        families, collectors = scraped(body)
        self.assertEqual(collectors, {"drbd", "sbd"})
        self.assertIn("corvane_build_info", families)
        self.assertNotIn("pacemaker_node_online", families)
        self.assertEqual(self.runs(), 0)
        # /xml is an endpoint of its own: it still runs the tool.
        status, _, _ = exp.request("GET", "/xml")
        self.assertEqual(status, 200)
        self.assertEqual(self.runs(), 1)
        # The collector's name is no longer one a scrape may ask for.
        status, _, body = exp.request("GET", "/metrics?collect[]=crm_mon")
        self.assertEqual(status, 400, body)
        self.assertIn("Enabled collectors", exp.log_file())
        self.assertIn('collectors=drbd,sbd', exp.log_file())

    def test_a_scrape_chooses_its_collectors(self):
        exp = self.start_switched(corosync=True)
        cases = [
            # (query, collectors answered, status tool runs)
            ("collect[]=corosync", {"corosync"}, 0),
            ("collect%5B%5D=corosync&collect%5B%5D=drbd", {"corosync", "drbd"}, 0),
            ("exclude[]=crm_mon", {"alerts", "corosync", "drbd", "sbd"}, 0),
            ("collect[]=crm_mon", {"crm_mon"}, 1),
            ("", {"alerts", "corosync", "crm_mon", "drbd", "sbd"}, 1),
        ]
        for query, want, tool_runs in cases:
            with self.subTest(query=query):
                before = self.runs()
                status, _, body = exp.request("GET", "/metrics?" + query)
                self.assertEqual(status, 200, body)
                families, collectors = scraped(body)
                self.assertEqual(collectors, want)
                self.assertIn("corvane_build_info", families)
                self.assertEqual("pacemaker_node_online" in families, "crm_mon" in want)
                self.assertEqual(self.runs() - before, tool_runs)

    def test_a_bad_choice_is_refused_with_the_valid_names(self):
        exp = self.start_switched()
        for query, want in [
            ("collect[]=nosuch", b'"nosuch" (valid: crm_mon, drbd, sbd)'),
            ("exclude[]=corosync", b'"corosync" (valid: crm_mon, drbd, sbd)'),
            ("collect[]=drbd&exclude[]=sbd", b"Combined collect and exclude queries are not allowed."),
        ]:
            with self.subTest(query=query):
                status, headers, body = exp.request("GET", "/metrics?" + query)
                self.assertEqual(status, 400, body)
                self.assertTrue(headers["content-type"].startswith("text/plain"), headers)
                self.assertIn(want, body)
        self.assertEqual(self.runs(), 0)


if __name__ == "__main__":
    unittest.main()
