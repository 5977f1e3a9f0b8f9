"""The alerts collector end to end: the real program listening on a socket in a temporary directory,
messages sent by a small sender running as the account Pacemaker runs alert agents as, and as others."""

import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

from prometheus_client.parser import text_string_to_metric_families

import helpers
from helpers import ExporterTestCase, wait_until

SENDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools", "alert_sender.py")
AGENT_ACCOUNT = "hacluster"


def account_exists(name):
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False


def samples(body, prefix="pacemaker_events_"):
    """{(name, sorted label items): value} of the event families."""
    out = {}
    for family in text_string_to_metric_families(body.decode()):
        for s in family.samples:
            if s.name.startswith(prefix):
                out[(s.name, tuple(sorted(s.labels.items())))] = s.value
    return out


def value(found, name, **labels):
    return found.get((name, tuple(sorted(labels.items()))))


RESOURCE_FAILED = ("corvane-alert 1\nkind=resource\nnode=n1\nrsc=db\ntask=monitor\ninterval=10000\n"
                   "rc=7\ntarget_rc=0\nstatus=0\ntimestamp_epoch=1700000000\ntimestamp_usec=500000\n")
NODE_LOST = "corvane-alert 1\nkind=node\nnode=n2\nnodeid=2\ndesc=lost\n"
FENCED = "corvane-alert 1\nkind=fencing\nnode=n2\ntask=reboot\nrc=0\ndesc=OK\n"


@unittest.skipUnless(os.geteuid() == 0 and account_exists(AGENT_ACCOUNT), "needs root and the hacluster account")
class AlertsTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        self.tmp = tempfile.TemporaryDirectory(prefix="corvane-alerts-")
        self.addCleanup(self.tmp.cleanup)
        # The sender runs as another account: it must reach the directory and its script.
        os.chmod(self.tmp.name, 0o755)
        self.sender = shutil.copy(SENDER, self.tmp.name)
        self.socket = os.path.join(self.tmp.name, "alerts.sock")

    def start_listening(self, extra=()):
        exp = self.start(config_lines=[
            "exposed_sections: [summary, alerts]",
            "collectors:",
            "  alerts:",
            "    socket: %s" % self.socket,
            *extra,
        ])
        exp.wait_listening()
        return exp

    def send(self, message, count=1, account=AGENT_ACCOUNT):
        """(sent, refused by a full backlog) of count copies of message, sent as account."""
        path = os.path.join(self.tmp.name, "message-%d" % threading.get_ident())
        with open(path, "wb") as f:
            f.write(message if isinstance(message, bytes) else message.encode())
        os.chmod(path, 0o644)
        command = [sys.executable, self.sender, self.socket, str(count), path]
        if account != "root":
            command = ["runuser", "-u", account, "--", *command]
        done = subprocess.run(command, capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        sent, refused = (int(part.split("=")[1]) for part in done.stdout.split())
        return sent, refused

    def scrape(self, exp):
        status, _, body = exp.request("GET", "/metrics", timeout=30)
        self.assertEqual(status, 200, body)
        return samples(body)

    def settles(self, exp, name, want, **labels):
        return wait_until(lambda: value(self.scrape(exp), name, **labels) == want, timeout=30)

    def test_events_from_the_agent_account_are_counted(self):
        exp = self.start_listening()
        mode = os.stat(self.socket).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o660)
        before = self.scrape(exp)
        self.assertEqual(value(before, "pacemaker_events_refused_total", reason="sender"), 0)
        self.assertEqual(value(before, "pacemaker_events_malformed_total", reason="header"), 0)

        self.assertEqual(self.send(RESOURCE_FAILED, count=3), (3, 0))
        self.send(NODE_LOST)
        self.send(FENCED)
        self.assertTrue(self.settles(exp, "pacemaker_events_fencing_total", 1,
                                     target="n2", action="reboot", result="success"))
        found = self.scrape(exp)
        self.assertEqual(value(found, "pacemaker_events_resource_operations_total", node="n1", resource="db",
                               task="monitor", result="failure", rc="7", target_rc="0"), 3)
        self.assertEqual(value(found, "pacemaker_events_node_changes_total", node="n2", change="lost"), 1)
        self.assertEqual(value(found, "pacemaker_events_last_timestamp_seconds", kind="resource"), 1700000000.5)
        self.assertIsNotNone(value(found, "pacemaker_events_last_timestamp_seconds", kind="node"))

        # The socket goes with the exporter.
        exp.signal(signal.SIGTERM)
        self.assertEqual(exp.wait(), 0)
        self.assertFalse(os.path.exists(self.socket))

    def test_other_accounts_and_bad_messages_change_no_event_series(self):
        exp = self.start_listening()
        self.send(NODE_LOST)
        self.assertTrue(self.settles(exp, "pacemaker_events_node_changes_total", 1, node="n2", change="lost"))
        before = self.scrape(exp)

        # root may connect (the file's mode does not stop it) but is not the agent's account.
        self.assertEqual(self.send(NODE_LOST, account="root"), (1, 0))
        self.assertTrue(self.settles(exp, "pacemaker_events_refused_total", 1, reason="sender"))
        self.assertIn("Refused a connection to the alert socket", exp.log_file())
        # Another account is kept out by the file's mode already.
        nobody = subprocess.run(["runuser", "-u", "nobody", "--", sys.executable, self.sender, self.socket, "1",
                                 os.devnull], capture_output=True, text=True, timeout=60)
        self.assertNotEqual(nobody.returncode, 0)
        self.assertIn("PermissionError", nobody.stderr)

        cases = [
            ("oversized", b"corvane-alert 1\ndesc=" + b"x" * 5000 + b"\n"),
            ("header", b"corvane-alert 9\nkind=node\nnode=n2\ndesc=lost\n"),
            ("field", b"corvane-alert 1\nkind=node\nnode=n2\ndesc=lost\nscript=/bin/sh\n"),
            ("encoding", b"corvane-alert 1\nkind=node\nnode=\xff\ndesc=lost\n"),
            ("kind", b"corvane-alert 1\nkind=ticket\nnode=n2\n"),
            ("missing_field", b"corvane-alert 1\nkind=node\nnode=n2\n"),
        ]
        for reason, message in cases:
            self.send(message)
            self.assertTrue(self.settles(exp, "pacemaker_events_malformed_total", 1, reason=reason), reason)
        after = self.scrape(exp)
        changed = {key for key in after if after[key] != before.get(key)}
        self.assertEqual({key[0] for key in changed},
                         {"pacemaker_events_refused_total", "pacemaker_events_malformed_total"}, changed)

    def test_a_burst_stays_within_the_series_limit_while_scrapes_answer(self):
        limit = 50
        exp = self.start_listening(extra=["    series_limit: %d" % limit])
        total, senders = 100_000, 4
        # Half the events repeat one series; the other half are each a new resource, which the cap stops.
        repeat = RESOURCE_FAILED.encode()
        results, failures = [], []
        scrapes = []

        def sender(i):
            message = repeat if i % 2 == 0 else None
            try:
                if message is None:
                    # One file per distinct resource would be slow; these differ by sender only,
                    # and the per-event series growth comes from the messages below.
                    message = RESOURCE_FAILED.replace("rsc=db", "rsc=db%d" % i).encode()
                results.append(self.send(message, count=total // senders))
            except Exception as e:  # reported below
                failures.append(e)

        rss_before = helpers.rss_kb(exp.pid)
        # Distinct series beyond the cap: one event each.
        for n in range(limit + 10):
            self.send(RESOURCE_FAILED.replace("rsc=db", "rsc=r%d" % n))
        threads = [threading.Thread(target=sender, args=(i,)) for i in range(senders)]
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads):
            # The exporter's own scrape deadline: a status other than 200 is a missed one.
            status, _, body = exp.request("GET", "/metrics", timeout=60)
            scrapes.append(status)
        for t in threads:
            t.join(300)
        self.assertEqual(failures, [])
        self.assertTrue(scrapes)
        self.assertTrue(all(status == 200 for status in scrapes), scrapes)
        sent = sum(s for s, _ in results) + limit + 10

        def counted():
            found = self.scrape(exp)
            ops = sum(v for (name, _), v in found.items() if name == "pacemaker_events_resource_operations_total")
            overflow = value(found, "pacemaker_events_series_overflow_total",
                             family="pacemaker_events_resource_operations_total")
            return ops + overflow
        self.assertTrue(wait_until(lambda: counted() == sent, timeout=120), (counted(), sent))
        found = self.scrape(exp)
        series = [key for key in found if key[0] == "pacemaker_events_resource_operations_total"]
        self.assertEqual(len(series), limit)
        self.assertIn("reached its series limit", exp.log_file())
        self.assertEqual(exp.log_file().count("reached its series limit"), 1)
        # Nothing of the burst is held but the capped series: well under the input's own size
        # (a sanitizer's allocator keeps freed memory in quarantine, so it gets more room).
        bound_mib = 128 if helpers.sanitized(exp.pid) else 32
        self.assertLess(helpers.rss_kb(exp.pid) - rss_before, bound_mib * 1024)
        helpers.report("alert burst", sent=sent, scrapes=len(scrapes), rss_kb=helpers.rss_kb(exp.pid))


if __name__ == "__main__":
    unittest.main()
