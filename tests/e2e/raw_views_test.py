"""/xml and /html with the real crm_mon, on a saved cluster and with no cluster at all."""

import os
import re
import subprocess
import unittest

from prometheus_client.parser import text_string_to_metric_families

from helpers import FIXTURES, PROCESS_PREFIX, ExporterTestCase

CRM_MON = "/usr/sbin/crm_mon"
# The one line that carries the moment the tool ran.
LAST_UPDATE = re.compile(rb'<last_update time="[^"]*"/>')


def normalised(doc):
    return LAST_UPDATE.sub(b'<last_update time="-"/>', doc)


class SavedClusterViewsTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        self.exp = self.start(log_lines=["level: info"])
        self.exp.wait_listening()

    def test_xml_is_the_tool_document_unchanged(self):
        env = dict(os.environ, LANG="C", CIB_file=os.path.join(FIXTURES, "cib", "sample-cluster.xml"))
        own = subprocess.run([CRM_MON, "-Xr"], env=env, capture_output=True, timeout=30)
        self.assertEqual(own.returncode, 0, own.stderr)
        self.assertEqual(len(LAST_UPDATE.findall(own.stdout)), 1)

        for method in ("GET", "POST"):
            status, headers, body = self.exp.request(method, "/xml", timeout=30)
            self.assertEqual(status, 200)
            self.assertEqual(headers["content-type"], "text/xml; charset=utf-8")
            self.assertEqual(normalised(body), normalised(own.stdout))

    def test_html_is_refused_for_a_saved_cluster(self):
        # The tool will not draw its page from a saved CIB (exit status 64).
        status, _, body = self.exp.request("GET", "/html", timeout=30)
        self.assertEqual(status, 503)
        self.assertTrue(body.startswith(b"Couldn't create crm_mon execution failed: "), body)
        self.assertTrue(self.exp.stdout.wait_for("Error running `crm_mon -wr` crm_mon execution failed: ", 5),
                        self.exp.stdout.text()[-2000:])


class NoClusterTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        self.exp = self.start(env={"CIB_file": None}, log_lines=["level: info"])
        self.exp.wait_listening()

    def test_xml_answers_503(self):
        status, _, body = self.exp.request("GET", "/xml", timeout=30)
        self.assertEqual(status, 503)
        self.assertTrue(body.startswith(b"Couldn't create crm_mon execution failed: "), body)

    def test_scrape_has_only_the_meta_metrics(self):
        status, _, body = self.exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(status, 200)
        # The drbd collector, on a node without DRBD, runs nothing and always succeeds.
        samples = [s for f in text_string_to_metric_families(body.decode()) for s in f.samples
                   if s.name != "corvane_build_info" and not s.name.startswith(PROCESS_PREFIX)
                   and s.labels.get("collector") in (None, "crm_mon")]
        self.assertEqual(sorted(s.name for s in samples),
                         ["pacemaker_scrape_collector_duration_seconds", "pacemaker_scrape_collector_success"])
        for s in samples:
            self.assertEqual(s.labels, {"collector": "crm_mon"})
        success = [s.value for s in samples if s.name == "pacemaker_scrape_collector_success"]
        self.assertEqual(success, [0])


if __name__ == "__main__":
    unittest.main()
