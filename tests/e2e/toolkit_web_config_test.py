"""The exporter toolkit's own web-configuration test files (Debian golang-github-prometheus-exporter-toolkit-dev):
a file it calls good starts here, one it calls bad is refused, so an operator's file for another exporter works
here as it does there."""

import os
import shutil
import subprocess
import tempfile
import unittest

from helpers import ExporterTestCase, run_to_end

TESTDATA = "/usr/share/gocode/src/github.com/prometheus/exporter-toolkit/web/testdata"

# Bad in the toolkit only once a connection comes, not as a file: an HTTP/2
# cipher rule (this server speaks HTTP/1.1), and a verifying client type
# without client_ca_file (the same text as a file it calls good; its clients'
# certificates are then verified against the system's CAs, see below).
REFUSED_ONLY_AT_CONNECTIONS = {
    "web_config_noAuth_noHTTP2Cipher.bad.yml",
    "web_config_auth_clientCAs_missing.bad.yml",
}


def marked_files():
    """[(file name, whether the toolkit calls it good)] of the files named good or bad."""
    out = []
    for name in sorted(os.listdir(TESTDATA)):
        if not name.endswith(".yml") or name in REFUSED_ONLY_AT_CONNECTIONS:
            continue
        if ".good" in name:
            out.append((name, True))
        elif ".bad" in name:
            out.append((name, False))
    return out


class ToolkitFilesTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.isdir(TESTDATA):
            self.skipTest("the exporter toolkit's test data is not installed")

    def test_good_files_start_and_bad_ones_are_refused(self):
        files = marked_files()
        self.assertTrue(files)
        for name, good in files:
            with self.subTest(name):
                path = os.path.join(TESTDATA, name)
                if good:
                    exp = self.start(args=["--web.config.file", path])
                    started = exp.stdout.wait_for("Listening and serving", 20)
                    exp.close()
                    self.assertTrue(started, exp.stderr.text())
                else:
                    code, out, err = run_to_end(["--web.config.file", path])
                    self.assertEqual(code, 1, out)
                    self.assertIn("failed to setup web configuration", err)

    def test_without_client_ca_file_client_certificates_meet_the_system_store(self):
        if not shutil.which("curl"):
            self.skipTest("curl is needed")
        exp = self.start(args=["--web.config.file", os.path.join(TESTDATA, "web_config_noAuth.good.blocking.yml")])
        exp.wait_listening(tls=True)
        curl = ["curl", "-sS", "--max-time", "10", "-k", "-o", "/dev/null", "-w", "%{http_code}"]
        url = "https://127.0.0.1:%d/healthz" % exp.port
        # A self-signed client certificate is signed by no CA of the system.
        cases = [
            ("self-signed certificate", ["--cert", os.path.join(TESTDATA, "client_selfsigned.pem"),
                                         "--key", os.path.join(TESTDATA, "client_selfsigned.key")]),
            ("no certificate", []),
        ]
        for name, options in cases:
            with self.subTest(name):
                done = subprocess.run([*curl, *options, url], capture_output=True, timeout=30)
                self.assertNotEqual(done.stdout, b"200", done.stderr)


class RateLimitTest(ExporterTestCase):
    """The toolkit's rate_limit: a bucket of `burst` requests of any path, one more every `interval`."""

    def test_a_file_with_rate_limit_starts_and_limits(self):
        tmp = tempfile.TemporaryDirectory(prefix="corvane-web-")
        self.addCleanup(tmp.cleanup)
        path = os.path.join(tmp.name, "web.yml")
        with open(path, "w") as f:
            f.write("rate_limit:\n  interval: 1h\n  burst: 3\n"
                    "http_server_config:\n  headers:\n    X-Frame-Options: deny\n")
        exp = self.start(args=["--web.config.file", path])
        # Its one answered request is the first of the three.
        exp.wait_listening()
        answers = [exp.request("GET", p) for p in ("/metrics", "/healthz", "/metrics", "/healthz")]
        self.assertEqual([status for status, _, _ in answers], [200, 200, 429, 429])
        for status, headers, body in answers[2:]:
            self.assertEqual(body, b"Too Many Requests\n")
            self.assertEqual(headers.get("x-frame-options"), "deny")


if __name__ == "__main__":
    unittest.main()
