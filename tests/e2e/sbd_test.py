"""The sbd collector on real SBD devices: loop devices made and written by the real `sbd`, read by
the exporter, every sample held against what `sbd -d DEV dump` and `list` print; bad devices next
to a good one; and the exporter as hacluster:haclient before and after it may read the device."""

import os
import tempfile
import unittest

from prometheus_client.parser import text_string_to_metric_families

import sbd_devices
from helpers import ExporterTestCase, report, together, wait_until


def sbd_samples(body):
    """{(name, labels as sorted tuple): value} of the sbd_ families and the sbd collector's success; the
    machine's own kernel watchdogs left out (sbd_watchdog_test shows the program faked ones)."""
    out = {}
    for fam in text_string_to_metric_families(body.decode()):
        for s in fam.samples:
            if s.name.startswith("sbd_kernel_watchdog_"):
                continue
            if s.name.startswith("sbd_") or s.labels.get("collector") == "sbd" and s.name.endswith("_success"):
                out[(s.name, tuple(sorted(s.labels.items())))] = s.value
    return out


def device_samples(samples, dev):
    return {k: v for k, v in samples.items() if ("device", dev) in k[1]}


class SbdDevicesTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        why = sbd_devices.missing_tools()
        if why:
            self.skipTest(why)
        tmp = tempfile.TemporaryDirectory(prefix="corvane-sbd-")
        self.addCleanup(tmp.cleanup)
        # The exporter may run as hacluster: it must reach the configuration file.
        os.chmod(tmp.name, 0o755)
        self.dir = tmp.name
        self.devices = sbd_devices.Devices(tmp.name, self.addCleanup)

    def scrape(self, exp):
        status, _, body = exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(status, 200)
        return sbd_samples(body)

    def start_on(self, devices, watchdog=None, **kwargs):
        config = sbd_devices.write_config(os.path.join(self.dir, "sbd"), devices, watchdog)
        exp = self.start(config_lines=["sbd_config_file: " + config], **kwargs)
        exp.wait_listening()
        return exp

    def test_samples_are_what_sbd_prints(self):
        dev = self.devices.sbd(watchdog=12, msgwait=25, allocate=3, loop=2, nodes=("alpha", "beta"),
                               messages=[("beta", "reset")])
        samples = self.scrape(self.start_on([dev], watchdog=12))
        want = sbd_devices.expected_samples(dev)
        # sbd's own view, as a person would read it.
        self.assertEqual(want[("sbd_device_msgwait_timeout_seconds", (("device", dev),))], 25)
        self.assertEqual(sbd_devices.slots(dev), [("alpha", "clear"), ("beta", "reset")])
        want[("sbd_configured_devices", ())] = 1
        want[("sbd_watchdog_timeout_seconds", ())] = 12
        want[("sbd_config_info", (("delay_start", "no"), ("timeout_action", "flush,reboot"),
                                  ("watchdog_device", "/dev/watchdog")))] = 1
        want[("pacemaker_scrape_collector_success", (("collector", "sbd"),))] = 1
        self.assertEqual(samples, want)

    def test_simultaneous_scrapes_each_get_the_whole_device(self):
        # Two Prometheus servers scraping at the same moment: the second joins the first one's
        # read of the device instead of being refused as if that read hung.
        dev = self.devices.sbd(nodes=("alpha", "beta"))
        exp = self.start_on([dev])
        want = self.scrape(exp)
        self.assertEqual(want[("pacemaker_scrape_collector_success", (("collector", "sbd"),))], 1)
        self.assertEqual(want[("sbd_device_header_valid", (("device", dev),))], 1)
        short = 0
        for _ in range(50):
            for r in together(exp, "/metrics", 2):
                self.assertIsInstance(r, tuple, r)
                self.assertEqual(r[0], 200)
                if sbd_samples(r[2]) != want:
                    short += 1
        report("50 simultaneous pairs on an SBD device", scrapes_short=short)
        self.assertEqual(short, 0, "of 100 scrapes, %d lacked series or failed" % short)

    def test_bad_devices_never_hide_the_good_one(self):
        good = self.devices.sbd(nodes=("alpha",), messages=[("alpha", "off")])
        zeroed = self.devices.blank()
        # No data, as a detached loop device reads; one detached here could be taken meanwhile by a
        # test beside this one.
        empty = self.devices.blank(size="0")
        exp = self.start_on([zeroed, good, empty])
        samples = self.scrape(exp)
        self.assertEqual(device_samples(samples, good), sbd_devices.expected_samples(good))
        self.assertEqual(device_samples(samples, zeroed), {
            ("sbd_device_readable", (("device", zeroed),)): 1,
            ("sbd_device_header_valid", (("device", zeroed),)): 0})
        self.assertEqual(device_samples(samples, empty), {
            ("sbd_device_readable", (("device", empty),)): 0,
            ("sbd_device_header_valid", (("device", empty),)): 0})
        self.assertEqual(samples[("sbd_configured_devices", ())], 3)
        self.assertEqual(samples[("pacemaker_scrape_collector_success", (("collector", "sbd"),))], 1)
        # Each problem is logged once, however many scrapes see it.
        self.scrape(exp)
        log = exp.log_file()
        self.assertEqual(log.count("SBD device holds no valid SBD header"), 1, log)
        self.assertEqual(log.count("SBD device unreadable"), 1, log)
        self.assertIn("no SBD header (magic not found)", log)

    def test_as_hacluster_without_then_with_read_access(self):
        dev = self.devices.sbd(nodes=("alpha", "beta"))
        os.chmod(dev, 0o660)  # as udev makes disks: root:disk
        exp = self.start_on([dev], run_as=("hacluster", "haclient"))
        samples = self.scrape(exp)
        self.assertEqual(samples[("sbd_device_readable", (("device", dev),))], 0)
        self.assertTrue(wait_until(lambda: "GROUP=" in exp.log_file()), exp.log_file())
        self.assertIn("SBD device unreadable: open %s: permission denied; grant the exporter's group read access to "
                      "exactly the SBD devices with a udev rule" % dev, exp.log_file())
        self.assertIn('GROUP="haclient", MODE="0640"', exp.log_file())

        self.devices.grant(dev, "haclient", 0o640)
        samples = self.scrape(exp)
        self.assertEqual(device_samples(samples, dev), sbd_devices.expected_samples(dev))
        self.assertIn("SBD device readable and valid again", exp.log_file())

    def test_configuration_file_that_cannot_be_parsed_fails_the_collector(self):
        config = os.path.join(self.dir, "sbd")
        with open(config, "w") as f:
            f.write('SBD_DEVICE="/dev/sdb1\n')
        exp = self.start(config_lines=["sbd_config_file: " + config])
        exp.wait_listening()
        for _ in range(20):
            samples = self.scrape(exp)
            self.assertEqual(samples, {("pacemaker_scrape_collector_success", (("collector", "sbd"),)): 0})
        self.assertIn("line 1: unterminated double quote", exp.log_file())
        # Mended, the collector works on the next scrape.
        dev = self.devices.sbd()
        sbd_devices.write_config(config, [dev])
        for _ in range(20):
            samples = self.scrape(exp)
            self.assertEqual(samples[("pacemaker_scrape_collector_success", (("collector", "sbd"),))], 1)
        # Forty scrapes: one line when the failure began and one when it ended.
        logged = [l for l in exp.log_file().splitlines() if "sbd collector" in l and not l.startswith("[DEBUG]")]
        self.assertEqual(len(logged), 2, logged)
        self.assertTrue(logged[0].startswith("[ERROR]") and "The sbd collector fails" in logged[0], logged[0])
        self.assertTrue(logged[1].startswith("[INFO]") and "The sbd collector works again" in logged[1], logged[1])

if __name__ == "__main__":
    unittest.main()
