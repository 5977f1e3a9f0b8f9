"""The sbd collector's watchdog facts from the real program, over kernel watchdogs faked in a
private mount namespace: a directory bind-mounted on /sys/class/watchdog for the program alone
(`unshare --mount`), so the machine's own sysfs is never touched. The samples are held against the
files the program was shown, and the program is traced while it scrapes: it opens their attributes
and never a watchdog's device node (opening one arms it, and a node whose watchdog nobody feeds is
reset)."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

from helpers import ExporterTestCase

CLASS = "/sys/class/watchdog"
# Shows the program `$1` as the watchdog class, or no class at all when `$1` is empty, then runs it.
SHOW_CLASS = r"""
set -e
if [ -z "$1" ]; then
  mount -t tmpfs corvane-no-class /sys/class
elif [ -d /sys/class/watchdog ]; then
  mount --bind "$1" /sys/class/watchdog
else
  mount -t tmpfs corvane-class /sys/class
  mkdir /sys/class/watchdog
  mount --bind "$1" /sys/class/watchdog
fi
shift
exec "$@"
"""

# What three drivers show: one with every attribute, one without the sysfs attributes at all.
WATCHDOGS = {
    "watchdog0": {"identity": "iTCO_wdt\n", "timeout": "30\n", "state": "inactive\n", "dev": "247:0\n"},
    "watchdog1": {"identity": "softdog\n", "timeout": "5\n", "state": "active\n", "dev": "247:1\n"},
    "watchdog2": {"dev": "247:2\n"},
}


def sbd_samples(body):
    out = {}
    for fam in text_string_to_metric_families(body.decode()):
        for s in fam.samples:
            if s.name.startswith("sbd_") or s.labels.get("collector") == "sbd" and s.name.endswith("_success"):
                out[(s.name, tuple(sorted(s.labels.items())))] = s.value
    return out


def missing_tools():
    if os.geteuid() != 0:
        return "needs root (a mount namespace)"
    for tool in ("unshare", "mount", "strace"):
        if not shutil.which(tool):
            return tool + " is not installed"
    return None


class SbdWatchdogTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        why = missing_tools()
        if why:
            self.skipTest(why)
        tmp = tempfile.TemporaryDirectory(prefix="corvane-watchdog-")
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.classdir = os.path.join(self.dir, "class")
        for name, attributes in WATCHDOGS.items():
            os.makedirs(os.path.join(self.classdir, name))
            for attribute, text in attributes.items():
                with open(os.path.join(self.classdir, name, attribute), "w") as f:
                    f.write(text)
        self.config = os.path.join(self.dir, "sbd")
        with open(self.config, "w") as f:
            f.write("SBD_WATCHDOG_DEV=/dev/watchdog1 # the softdog\n"
                    "SBD_WATCHDOG_DEV=/dev/watchdog1\n"
                    "SBD_WATCHDOG_TIMEOUT=5s\n"
                    "SBD_DELAY_START=yes\n"
                    "export SBD_DEVICE=/dev/not-for-sbd\n"
                    "SBD_TIMEOUT_ACTION='flush,crashdump'\n")
        self.host_class = sorted(os.listdir(CLASS)) if os.path.isdir(CLASS) else None

    def tearDown(self):
        super().tearDown()
        # The namespace was the program's alone.
        self.assertEqual(sorted(os.listdir(CLASS)) if os.path.isdir(CLASS) else None, self.host_class)

    def start_shown(self, classdir):
        exp = self.start(config_lines=["sbd_config_file: " + self.config],
                         wrap=["unshare", "--mount", "--propagation", "private", "--",
                               "sh", "-c", SHOW_CLASS, "sh", classdir])
        exp.wait_listening()
        return exp

    def scrape(self, exp):
        status, _, body = exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(status, 200)
        return sbd_samples(body)

    def shown(self):
        """The samples the faked class should give, from its files."""
        want = {}
        for name in sorted(os.listdir(self.classdir)):
            at = os.path.join(self.classdir, name)
            device = "/dev/" + name

            def attribute(file):
                path = os.path.join(at, file)
                if not os.path.exists(path):
                    return None
                with open(path) as f:
                    return f.read().strip()

            if attribute("timeout") is not None:
                want[("sbd_kernel_watchdog_timeout_seconds", (("device", device),))] = float(attribute("timeout"))
            info = (("device", device), ("identity", attribute("identity") or ""), ("state", attribute("state") or ""))
            want[("sbd_kernel_watchdog_info", info)] = 1
            want[("sbd_kernel_watchdog_selected", (("device", device),))] = 1 if name == "watchdog1" else 0
        return want

    def test_watchdog_facts_are_what_the_class_holds(self):
        exp = self.start_shown(self.classdir)
        samples = self.scrape(exp)
        want = self.shown()
        want[("sbd_configured_devices", ())] = 0
        want[("sbd_watchdog_timeout_seconds", ())] = 5
        want[("sbd_config_info", (("delay_start", "yes"), ("timeout_action", "flush,crashdump"),
                                  ("watchdog_device", "/dev/watchdog1")))] = 1
        want[("pacemaker_scrape_collector_success", (("collector", "sbd"),))] = 1
        self.assertEqual(samples, want)

        # A driver's timeout changed: the next scrape shows it.
        with open(os.path.join(self.classdir, "watchdog1", "timeout"), "w") as f:
            f.write("12\n")
        samples = self.scrape(exp)
        self.assertEqual(samples[("sbd_kernel_watchdog_timeout_seconds", (("device", "/dev/watchdog1"),))], 12)

    def test_no_watchdog_class_no_watchdog_families(self):
        exp = self.start_shown("")
        samples = self.scrape(exp)
        self.assertEqual(samples[("pacemaker_scrape_collector_success", (("collector", "sbd"),))], 1)
        self.assertEqual([k for k in samples if k[0].startswith("sbd_kernel_watchdog")], [])
        self.assertIn(("sbd_config_info", (("delay_start", "yes"), ("timeout_action", "flush,crashdump"),
                                           ("watchdog_device", "/dev/watchdog1"))), samples)

    def test_scrapes_open_the_attributes_and_never_a_watchdog(self):
        exp = self.start_shown(self.classdir)
        trace = os.path.join(self.dir, "opens")
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", trace,
                                   "-p", str(exp.pid)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            # Attached once every thread of the program has a tracer.
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and not self.all_traced(exp.pid):
                time.sleep(0.05)
            self.assertTrue(self.all_traced(exp.pid), "strace did not attach")
            for _ in range(3):
                self.scrape(exp)
        finally:
            tracer.send_signal(signal.SIGINT)
            try:
                tracer.wait(timeout=20)
            except subprocess.TimeoutExpired:
                tracer.kill()
                tracer.wait(timeout=10)
        with open(trace) as f:
            opens = f.read()
        # The trace saw the scrapes: it is no empty proof.
        self.assertIn(CLASS + "/watchdog1/timeout", opens)
        self.assertEqual([l for l in opens.splitlines() if "/dev/watchdog" in l], [])

    @staticmethod
    def all_traced(pid):
        tasks = os.listdir("/proc/%d/task" % pid)
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                    tracer = [l for l in f if l.startswith("TracerPid:")][0].split()[1]
            except OSError:
                continue
            if tracer == "0":
                return False
        return bool(tasks)


if __name__ == "__main__":
    unittest.main()
