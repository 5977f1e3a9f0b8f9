"""The operation families equal crm_mon's own attributes for every operation of a Dummy resource
with a slow monitor (operations.py), and its monitor took at least the agent's sleep."""

import unittest

import operations
from fixture import NODE
from livetest import EVERY_SECTION, LiveTestCase
from tools import status_document

# Scrapes tried before the tool's history holds still around one; every try is a monitor rerun
# or a late record away from the next.
ATTEMPTS = 5


def scraped_operations(scraped):
    return {k: v for k, v in scraped.items()
            if k[0] in operations.FAMILIES and ("resource", operations.RESOURCE) in k[1]}


class LiveOperationsTest(LiveTestCase):
    def test_operation_families_equal_the_tools_attributes(self):
        exp = self.start_exporter(args=EVERY_SECTION)
        with operations.slow_monitor() as doc:
            # The history read before and after a scrape must agree for the scrape to be judged by it.
            for _ in range(ATTEMPTS):
                before = operations.expected(doc)
                got = scraped_operations(self.scrape(exp))
                doc = status_document()
                if doc is not None and operations.expected(doc) == before:
                    break
            self.assertEqual(got, before)
            self.assertEqual({k[0] for k in got}, set(operations.FAMILIES))
            monitor = frozenset({"node": NODE, "resource": operations.RESOURCE, "task": "monitor",
                                 "interval": operations.interval_label(operations.INTERVAL_MS)}.items())
            self.assertGreaterEqual(got[("pacemaker_operation_exec_time_seconds", monitor)], operations.SLEEP)
        self.assertEqual(scraped_operations(self.scrape(exp)), {})


if __name__ == "__main__":
    unittest.main()
