"""A collector's settings in their three forms against the real program: the flat key of before,
the collector's own key under collectors: and its --collector.NAME.OPTION flag give the same
scrape; a flat key overridden is warned of once; a bad value stops the start."""

import unittest

from helpers import CRM_MON_SECTIONS, PROCESS_PREFIX, ExporterTestCase

OVERRIDDEN = "Old configuration key overridden by a collector's own setting"


def steady_lines(body):
    """The sample lines of an exposition without the collectors' durations, which differ per run."""
    return sorted(line for line in body.decode().splitlines()
                  if line and not line.startswith("#")
                  and not line.startswith("pacemaker_scrape_collector_duration_seconds")
                  and not line.startswith(PROCESS_PREFIX))


class CollectorSettingsTest(ExporterTestCase):
    def scrape(self, **kwargs):
        exp = self.start(**kwargs)
        exp.wait_listening()
        status, _, body = exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(status, 200, body)
        return exp, steady_lines(body)

    def test_sections_in_every_form_give_the_same_samples(self):
        _, want = self.scrape(config_lines=["exposed_sections: [nodes, bans, drbd, sbd]"])
        self.assertTrue(any(line.startswith("pacemaker_node_online") for line in want))
        self.assertFalse(any(line.startswith("pacemaker_resource_active") for line in want))
        # The test harness writes exposed_sections with every crm_mon section besides: the new
        # forms override its crm_mon names, and its other names still leave corosync out.
        forms = [
            ("own key", dict(config_lines=["collectors: {crm_mon: {sections: [nodes, bans]}}"])),
            ("flag", dict(args=["--collector.crm_mon.sections=nodes,bans"])),
        ]
        for form, kwargs in forms:
            with self.subTest(form=form):
                exp, got = self.scrape(**kwargs)
                self.assertEqual(got, want)
                warned = [l for l in exp.log_file().splitlines() if OVERRIDDEN in l]
                self.assertEqual(len(warned), 1, warned)
                self.assertIn("old_key=exposed_sections", warned[0])
                exp.close()

    def test_a_bad_value_of_an_own_key_or_flag_stops_the_start(self):
        sections = ", ".join(CRM_MON_SECTIONS)
        cases = [
            (dict(config_lines=["collectors: {crm_mon: {timeout: 0s}}"]),
             "collectors.crm_mon.timeout must be positive, got 0s"),
            (dict(args=["--collector.crm_mon.sections=nodes,drbd"]),
             'unknown section "drbd" in --collector.crm_mon.sections (valid: %s)' % sections),
        ]
        for kwargs, message in cases:
            with self.subTest(message=message):
                exp = self.start(**kwargs)
                self.assertEqual(exp.proc.wait(timeout=20), 1)
                exp.stdout.join(timeout=5)
                exp.stderr.join(timeout=5)
                self.assertIn(message, exp.stdout.text() + exp.stderr.text())


if __name__ == "__main__":
    unittest.main()
