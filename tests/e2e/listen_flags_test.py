"""The toolkit's listen and logging flags against the real binary: several listen addresses, the sockets
systemd passes (through systemd-socket-activate), and flags that replace their configuration keys."""

import http.client
import os
import shutil
import ssl
import tempfile
import threading
import unittest

from helpers import ExporterTestCase, free_port, wait_until
from pki import Pki

RUN_FAILED = "\nserver runtime error: server listen and serve failed: "
SETUP_FAILED = "\nserver setup failed: failed to setup HTTP server: "


def healthy(host, port, context=None, timeout=20):
    """Whether /healthz answers that all is well; over TLS when a context is given."""
    if context is None:
        conn = http.client.HTTPConnection(host, port, timeout=timeout)
    else:
        conn = http.client.HTTPSConnection(host, port, timeout=timeout, context=context)
    try:
        conn.request("GET", "/healthz")
        resp = conn.getresponse()
        return resp.status == 200 and b'"status":"ok"' in resp.read()
    finally:
        conn.close()


class ListenAddressTest(ExporterTestCase):
    def test_every_address_answers_and_is_announced(self):
        v4, v6 = free_port(), free_port()
        exp = self.start(args=["--web.listen-address", "127.0.0.1:%d" % v4, "--web.listen-address=[::1]:%d" % v6])
        announced = ["Listening and serving corvane on [http://127.0.0.1:%d]\n" % v4,
                     "Listening and serving corvane on [http://[::1]:%d]\n" % v6]
        self.assertTrue(exp.stdout.wait_for(announced[1], 20), exp.stdout.text()[-2000:] + exp.stderr.text())
        self.assertInOrder(exp.stdout.text(), announced)
        for host, port in (("127.0.0.1", v4), ("::1", v6)):
            self.assertTrue(healthy(host, port))
        # The configuration file's address gives way to the flags.
        with self.assertRaises(OSError):
            healthy("127.0.0.1", exp.port, timeout=2)
        log = exp.log_file()
        for address in ("127.0.0.1:%d" % v4, "[::1]:%d" % v6):
            self.assertIn("Listening on", log)
            self.assertIn(address, log)

    def test_an_address_that_cannot_be_listened_on_ends_the_start(self):
        good = free_port()
        cases = [
            ("port out of range", ["127.0.0.1:70000"], "listen tcp: address 70000: invalid port"),
            ("no port", ["127.0.0.1"], "listen tcp: address 127.0.0.1: missing port in address"),
            ("second one bad", ["127.0.0.1:%d" % good, "127.0.0.1:http"], "listen tcp: address http: invalid port"),
        ]
        for name, addresses, text in cases:
            with self.subTest(name):
                args = [arg for a in addresses for arg in ("--web.listen-address", a)]
                exp = self.start(args=args)
                self.assertEqual(exp.wait(30), 1)
                self.assertTrue(exp.stderr.text().endswith(RUN_FAILED + text + "\n"), exp.stderr.text())
                self.assertNotIn("Listening and serving", exp.stdout.text())


class SystemdSocketTest(ExporterTestCase):
    def setUp(self):
        super().setUp()
        if not shutil.which("systemd-socket-activate"):
            self.skipTest("systemd-socket-activate is needed")

    def activated(self, args=()):
        """An exporter that systemd-socket-activate starts on the first connection to its socket; its port."""
        port = free_port()
        # The tool hands the program only the variables named with -E.
        keep = [arg for name in ("CIB_file", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS")
                if name == "CIB_file" or name in os.environ for arg in ("-E", name)]
        exp = self.start(args=["--web.systemd-socket", *args],
                         wrap=["systemd-socket-activate", "-l", "127.0.0.1:%d" % port, *keep])
        self.assertTrue(exp.stderr.wait_for("Listening on", 20), exp.stderr.text())
        return exp, port

    def test_answers_on_the_passed_socket_plain_and_over_tls(self):
        pki = Pki()
        self.addCleanup(pki.tmp.cleanup)
        web = pki.write("web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n")
        tls = ssl.create_default_context(cafile=pki.path("ca.crt"))
        for name, args, context, scheme in (("plain", [], None, "http"),
                                            ("tls", ["--web.config.file", web], tls, "https")):
            with self.subTest(name):
                exp, port = self.activated(args)
                # The first connection starts the program, which then answers it.
                self.assertTrue(healthy("127.0.0.1", port, context))
                self.assertIn("Listening and serving corvane on [%s://127.0.0.1:%d]\n" % (scheme, port),
                              exp.stdout.text())
                # The configuration file's own address is not listened on.
                with self.assertRaises(OSError):
                    healthy("127.0.0.1", exp.port, timeout=2)
                exp.close()

    def test_a_start_without_sockets_is_refused_with_the_reason(self):
        exp = self.start(args=["--web.systemd-socket"], env={"LISTEN_PID": None, "LISTEN_FDS": None})
        self.assertEqual(exp.wait(30), 1)
        self.assertTrue(exp.stderr.text().endswith(
            SETUP_FAILED + "no socket from systemd: LISTEN_PID is not set: not started by a socket unit\n"),
            exp.stderr.text())
        self.assertNotIn("Listening and serving", exp.stdout.text())


class FlagsOverKeysTest(ExporterTestCase):
    def test_flags_replace_the_keys_they_name(self):
        tmp = tempfile.TemporaryDirectory(prefix="corvane-flags-")
        self.addCleanup(tmp.cleanup)
        gate, runs = os.path.join(tmp.name, "gate"), os.path.join(tmp.name, "runs")
        exp = self.start_standin(
            args=["--web.telemetry-path=/flagged", "--web.max-requests=1", "--log.level=error"],
            config_lines=["metricsPath: /configured", "max_requests: 5"], log_lines=["level: debug"],
            env={"STANDIN_GATE": gate, "STANDIN_COUNT": runs})
        exp.wait_listening()
        # The first request holds the one slot while its run waits at the gate.
        first = []
        sender = threading.Thread(target=lambda: first.append(exp.request("GET", "/xml", timeout=30)), daemon=True)
        sender.start()
        self.assertTrue(wait_until(lambda: os.path.exists(runs), 20))
        status, _, body = exp.request("GET", "/flagged")
        self.assertEqual(status, 503)
        self.assertIn(b"Limit of concurrent requests reached (1), try again later.", body)
        open(gate, "w").close()
        sender.join(30)
        self.assertEqual(first[0][0], 200)

        status, _, body = exp.request("GET", "/flagged")
        self.assertEqual(status, 200)
        self.assertIn(b"pacemaker_", body)
        # The configured path is no route now: the landing page's catch-all has it.
        self.assertNotIn(b"pacemaker_", exp.request("GET", "/configured")[2])
        # --log.level=error over level: debug: the start's info and debug lines are gone.
        log = exp.log_file()
        self.assertNotIn("[INFO]", log)
        self.assertNotIn("[DEBUG]", log)


if __name__ == "__main__":
    unittest.main()
