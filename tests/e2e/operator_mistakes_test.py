"""Mistakes an operator makes and what the program then says, against the real binary: every error line gives
its reason, settings that cannot be meant are refused by name, secrets stay out of error texts, and the
listening line comes only after the bind."""

import base64
import os
import re
import socket
import tempfile
import unittest

from helpers import ExporterTestCase, run_to_end, wait_until
from pki import SECRET_HASH

ALICE = "Basic " + base64.b64encode(b"alice:secret").decode()
SETUP_FAILED = "server setup failed: failed to setup HTTP server: "


def scratch(test, name, text):
    tmp = tempfile.TemporaryDirectory(prefix="corvane-mistake-")
    test.addCleanup(tmp.cleanup)
    path = os.path.join(tmp.name, name)
    with open(path, "w") as f:
        f.write(text)
    return path


class ErrorReasonsTest(ExporterTestCase):
    """Error lines in the log file say why."""

    def test_a_refused_reload_says_why(self):
        path = scratch(self, "web.yml", "basic_auth_users:\n  alice: %s\n" % SECRET_HASH)
        exp = self.start(args=["--web.config.file", path])
        self.assertTrue(exp.stdout.wait_for("Listening and serving", 20), exp.stderr.text())
        self.assertTrue(wait_until(lambda: self.status(exp) == 401, 20))
        with open(path + ".new", "w") as f:
            f.write("basic_auth_users: [\n")
        os.replace(path + ".new", path)

        def refused():
            self.status(exp, {"Authorization": ALICE})
            return "Failed to reload web configuration" in exp.log_file()

        self.assertTrue(wait_until(refused, 10))
        line = next(l for l in exp.log_file().splitlines() if "Failed to reload web configuration" in l)
        self.assertRegex(line, r"error=%s: line \d+, column \d+: " % re.escape(path))
        self.assertEqual(exp.request("GET", "/healthz", headers={"Authorization": ALICE})[0], 200)

    @staticmethod
    def status(exp, headers=None):
        try:
            return exp.request("GET", "/healthz", headers=headers, timeout=2)[0]
        except OSError:
            return 0

    def test_a_failed_bind_says_why_and_nothing_claims_to_listen(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            exp = self.start(port=taken.getsockname()[1])
            self.assertEqual(exp.wait(30), 1)
        line = next((l for l in exp.log_file().splitlines() if "HTTP server failed" in l), "")
        self.assertIn("bind: address already in use", line, exp.log_file())
        self.assertNotIn("Listening and serving", exp.stdout.text())


class SettingsThatCannotBeMeantTest(ExporterTestCase):
    def test_each_is_refused_by_name(self):
        hash10 = SECRET_HASH
        cases = [
            # (name, configuration lines, web configuration or None, what standard error must say)
            ("a timeout in nanoseconds", ["crm_mon_timeout: 5"], None,
             "crm_mon_timeout of 5ns is under a millisecond; did you mean 5s?"),
            ("an offset in nanoseconds", ["scrape_timeout_offset: 500"], None,
             "scrape_timeout_offset of 500ns is under a millisecond; did you mean 500s?"),
            ("no connection at all", ["max_connections: 0"], None, "max_connections must be positive, got 0"),
            ("a user name and its hash swapped", [], "basic_auth_users:\n  %s: alice\n" % hash10,
             "a user name is a bcrypt hash; are a user name and its hash swapped?"),
        ]
        for name, lines, web, want in cases:
            with self.subTest(name):
                args = ["--web.config.file", scratch(self, "web.yml", web)] if web else []
                code, out, err = run_to_end(args, config_lines=lines)
                self.assertEqual(code, 1, err)
                self.assertIn(want, err)
                self.assertNotIn("Listening and serving", out)
                self.assertNotIn(hash10, out + err)
                self.assertNotIn(hash10[7:], out + err)


if __name__ == "__main__":
    unittest.main()
