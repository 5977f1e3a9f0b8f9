"""Pacemaker 3: the project's clusters as crm_mon 3.0.2 prints them, and the empty status document.

fixtures/xml/pacemaker3/ holds what Pacemaker 3.0.2's `crm_mon -Xr` printed for every CIB in
fixtures/cib/ (fixtures/cib/make-fixtures.sh pacemaker3, with the real 3.0.2 tool in /opt/pcmk3). Each is scraped through the stand-in
build and compared with the scrape of the same cluster's 2.1.5 document: the samples are equal
except for the failure status words Pacemaker 3.0 renamed (README, "Pacemaker 3"), the
families of what only 3.0 prints and the time of the tool's run.
"""

import os
import re
import tempfile
import unittest

from prometheus_client.parser import text_string_to_metric_families

from helpers import FIXTURES, PROCESS_PREFIX, ExporterTestCase

PCMK3 = os.path.join(FIXTURES, "xml", "pacemaker3")
EMPTY = "empty-status"
# Failed operations recorded without operation_key, printed with id instead of op_key.
KEYLESS = "failure-without-key"
# failure@status as 2.1.5 and 3.0 print it, where the word changed.
STATUS_WORDS = {"complete": "Done", "Timed Out": "Timed out", "pending": "Pending", "NOT SUPPORTED": "Unsupported"}
# Samples that differ between any two runs of the tool.
VOLATILE = {"pacemaker_scrape_collector_duration_seconds", "pacemaker_last_update_time_seconds"}
SUCCESS = ("pacemaker_scrape_collector_success", frozenset({("collector", "crm_mon")}))
# Families of attributes that 2.1.5 does not print: resource@maintenance.
PCMK3_ONLY = {"pacemaker_resource_maintenance"}
# What a failed scrape still carries.
FAILED_SCRAPE_FAMILIES = {"pacemaker_scrape_collector_duration_seconds", "pacemaker_scrape_collector_success",
                          "corvane_build_info"}


def samples(body):
    """{(name, labels): value} without the volatile samples."""
    out = {}
    for family in text_string_to_metric_families(body.decode()):
        for s in family.samples:
            if s.name not in VOLATILE and not s.name.startswith(PROCESS_PREFIX):
                out[(s.name, frozenset(s.labels.items()))] = s.value
    return out


def in_pacemaker3_words(old):
    """A 2.1.5 scrape's samples with the failure status words as Pacemaker 3 prints them."""
    out = {}
    for (name, labels), value in old.items():
        if name == "pacemaker_failure_description":
            labels = frozenset((k, STATUS_WORDS.get(v, v) if k == "status" else v) for k, v in labels)
        out[(name, labels)] = value
    return out


def failure(node, op_key, status, task):
    return ("pacemaker_failure_description",
            frozenset({"node": node, "op_key": op_key, "status": status, "task": task}.items()))


def with_pacemaker3_failure_list(name, samples_):
    """Pacemaker 2.1 lists only the first of the failures one node recorded without operation_key
    (it takes their missing keys for one and the same); 3.0 lists each under its id."""
    if name != KEYLESS:
        return samples_
    out = dict(samples_)
    out[("pacemaker_failures_count", frozenset({("name", "node1")}))] = 2
    out[failure("node1", "web_last_failure_0", "Done", "")] = 1
    return out


def cluster_names():
    return sorted(f[:-4] for f in os.listdir(os.path.join(FIXTURES, "cib")) if f.endswith(".xml"))


class Pacemaker3DocumentsTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        tmp = tempfile.TemporaryDirectory(prefix="corvane-pcmk3-")
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name
        # The stand-in prints whatever the link points to at each run.
        self.doc = os.path.join(self.tmp, "status.xml")
        self.exp = self.start_standin(env={"STANDIN_XML": self.doc}, log_lines=["level: info"])
        self.exp.wait_listening()

    def scrape(self, path):
        if os.path.lexists(self.doc):
            os.remove(self.doc)
        os.symlink(path, self.doc)
        status, _, body = self.exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(status, 200, body[:500])
        return samples(body)

    def test_every_cluster_gives_the_samples_of_2_1_5(self):
        names = cluster_names()
        self.assertEqual(sorted(f[:-4] for f in os.listdir(PCMK3) if f.endswith(".xml") and f[:-4] != EMPTY), names,
                         "every CIB of fixtures/cib has its 3.x document")
        renamed = 0
        for name in names:
            with self.subTest(name):
                old = self.scrape(os.path.join(FIXTURES, "xml", name + ".xml"))
                new = self.scrape(os.path.join(PCMK3, name + ".xml"))
                self.assertEqual(new[SUCCESS], 1)
                # 3.0 prints maintenance on every primitive.
                self.assertEqual({dict(labels)["id"] for n, labels in new if n in PCMK3_ONLY},
                                 {dict(labels)["id"] for n, labels in old if n == "pacemaker_resource_instances"})
                new = {k: v for k, v in new.items() if k[0] not in PCMK3_ONLY}
                self.assertEqual(new, with_pacemaker3_failure_list(name, in_pacemaker3_words(old)))
                renamed += sum(1 for (n, labels) in new if n == "pacemaker_failure_description"
                               and dict(labels)["status"] in STATUS_WORDS.values())
        self.assertGreater(renamed, 0, "no fixture shows a renamed status word")

    def test_failures_without_op_key_are_separate_series(self):
        new = self.scrape(os.path.join(PCMK3, KEYLESS + ".xml"))
        self.assertEqual(new[SUCCESS], 1)
        self.assertEqual({k: v for k, v in new.items() if k[0] == "pacemaker_failure_description"},
                         {failure("node1", "app_last_failure_0", "Done", ""): 1,
                          failure("node1", "web_last_failure_0", "Done", ""): 1})

    def test_a_release_with_only_the_new_attribute_names_gives_the_same_samples(self):
        # 3.0.2 prints the old names beside the new ones, marked deprecated; a later release may drop them.
        old_names = re.compile(rb' (stonith-enabled|stonith-timeout-ms|orphaned|orphan)="[^"]*"')
        for name in ("sample-cluster", "resource-kinds", "node-offline"):
            with self.subTest(name):
                with open(os.path.join(PCMK3, name + ".xml"), "rb") as f:
                    printed = f.read()
                self.assertIn(b'fencing-enabled="', printed)
                self.assertIn(b'removed="', printed)
                new_only = os.path.join(self.tmp, name + "-new-names.xml")
                with open(new_only, "wb") as f:
                    f.write(old_names.sub(b"", printed))
                self.assertEqual(self.scrape(new_only), self.scrape(os.path.join(PCMK3, name + ".xml")))


class EmptyStatusDocumentTest(ExporterTestCase):
    """crm_mon prints a bare <crm_mon/> and exits with 0 when it cannot read the CIB; the reason
    is on its standard error. That is a failed scrape, never an empty cluster."""

    def assertFailedScrapeLogged(self, exp, reason):
        status, _, body = exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(status, 200)
        families = {f.name: f for f in text_string_to_metric_families(body.decode())
                    if not f.name.startswith(PROCESS_PREFIX)}
        self.assertEqual(set(families), FAILED_SCRAPE_FAMILIES, body.decode())
        self.assertEqual(samples(body)[SUCCESS], 0)
        line = "ERROR: crm_mon collector failed after "
        self.assertTrue(exp.stdout.wait_for(line, 10), exp.stdout.text())
        logged = [l for l in exp.stdout.text().splitlines() if line in l]
        self.assertIn("couldn't get crm_mon information: crm_mon printed an empty status document: " + reason,
                      logged[0])

    def test_pacemaker3_document_with_its_reason(self):
        with open(os.path.join(PCMK3, EMPTY + ".stderr")) as f:
            reason = f.read().splitlines()[0]
        self.assertTrue(reason)
        exp = self.start_standin(env={"STANDIN_XML": os.path.join(PCMK3, EMPTY + ".xml"),
                                      "STANDIN_STDERR": os.path.join(PCMK3, EMPTY + ".stderr")})
        exp.wait_listening()
        self.assertFailedScrapeLogged(exp, reason)

    def test_the_real_tool_with_a_missing_cib_file(self):
        exp = self.start(env={"CIB_file": "/nonexistent/cib.xml"})
        exp.wait_listening()
        self.assertFailedScrapeLogged(exp, "Could not connect to the CIB")


if __name__ == "__main__":
    unittest.main()
