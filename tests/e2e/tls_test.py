"""TLS and basic authentication from a web configuration file, against the real binary, with certificates
made by the openssl command and clients that are curl and openssl s_client."""

import os
import shutil
import subprocess
import tempfile
import unittest

from helpers import ExporterTestCase, run_to_end
from pki import SECRET_HASH, Pki

PLAIN_TO_TLS = b"Client sent an HTTP request to an HTTPS server.\n"


def setUpModule():
    global PKI
    if not shutil.which("curl") or not shutil.which("openssl"):
        raise unittest.SkipTest("curl and openssl are needed")
    PKI = Pki()


def tearDownModule():
    if "PKI" in globals():
        PKI.tmp.cleanup()


def web_config(tls_extra="", users=True):
    text = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n" + tls_extra
    if users:
        text += "basic_auth_users:\n  alice: %s\n" % SECRET_HASH
    return text


def curl(port, path="/metrics", *options):
    """(status, headers as lower-case name -> value, body, curl's exit status); status 0 when no answer came."""
    fd, head = tempfile.mkstemp(prefix="corvane-curl-")
    os.close(fd)
    try:
        done = subprocess.run(
            ["curl", "-sS", "--max-time", "10", "--cacert", PKI.path("ca.crt"), "-D", head, "-o", "-",
             "-w", "%{http_code}", *options, "https://127.0.0.1:%d%s" % (port, path)],
            capture_output=True, timeout=30)
        with open(head, errors="replace") as f:
            lines = f.read().splitlines()
    finally:
        os.unlink(head)
    headers = {}
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if sep:
            headers[name.strip().lower()] = value.strip()
    status = int(done.stdout[-3:] or b"0")
    return status, headers, done.stdout[:-3], done.returncode


def s_client(port, *options):
    """openssl s_client's exit status and output for one handshake."""
    done = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % port, "-CAfile", PKI.path("ca.crt"),
                           *options], stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    return done.returncode, done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")


def served_serial(port):
    """The serial number of the certificate the server shows a new connection, as openssl prints it."""
    code, out = s_client(port, "-showcerts")
    if code != 0:
        return None
    pem = out[out.index("-----BEGIN CERTIFICATE-----"):out.index("-----END CERTIFICATE-----") + 25]
    done = subprocess.run(["openssl", "x509", "-noout", "-serial"], input=pem.encode(), capture_output=True,
                          timeout=30, check=True)
    return done.stdout.decode().strip()


class TlsTestCase(ExporterTestCase):
    def start_tls(self, text, name="web.yml"):
        """An exporter serving with this web configuration, once it announced HTTPS and takes connections."""
        exp = self.start(args=["--web.config.file", PKI.write(name, text)])
        exp.wait_listening(tls=True)
        return exp


class HttpsWithBasicAuthTest(TlsTestCase):
    def setUp(self):
        super().setUp()
        self.exp = self.start_tls(web_config("  min_version: TLS12\n"))

    def test_credentials(self):
        cases = [
            ("right user", ["-u", "alice:secret"], 200),
            ("no credentials", [], 401),
            ("wrong password", ["-u", "alice:wrong"], 401),
            ("unknown user", ["-u", "eve:secret"], 401),
        ]
        for name, options, want in cases:
            with self.subTest(name):
                status, headers, body, _ = curl(self.exp.port, "/metrics", *options)
                self.assertEqual(status, want)
                if want == 200:
                    self.assertIn(b"pacemaker_nodes", body)
                else:
                    self.assertEqual(headers.get("www-authenticate"), "Basic")
                    self.assertNotIn(b"pacemaker", body)
        # The refusals say nothing of which part was wrong, nor any password.
        log = self.exp.stdout.text() + self.exp.log_file()
        for secret in ("secret", "wrong", SECRET_HASH):
            self.assertNotIn(secret, log)

    def test_plain_http_gets_a_readable_refusal(self):
        status, _, body = self.exp.request("GET", "/metrics")
        self.assertEqual(status, 400)
        self.assertEqual(body, PLAIN_TO_TLS)

    def test_old_protocol_versions_are_refused(self):
        # The client side is opened to old versions (security level 0), so the refusal is the server's.
        old = ["-cipher", "DEFAULT@SECLEVEL=0"]
        for version, accepted in (("-tls1_1", False), ("-tls1", False), ("-tls1_2", True), ("-tls1_3", True)):
            with self.subTest(version):
                code, out = s_client(self.exp.port, version, *old)
                self.assertEqual(code == 0, accepted, out)
                if not accepted:
                    self.assertIn("alert protocol version", out)
                else:
                    self.assertIn("Verify return code: 0 (ok)", out)

    def test_alpn_announces_http_1_1(self):
        code, out = s_client(self.exp.port, "-alpn", "h2,http/1.1")
        self.assertEqual(code, 0, out)
        self.assertIn("ALPN protocol: http/1.1", out)


class ClientCertificateTest(TlsTestCase):
    def test_require_and_verify_client_cert(self):
        exp = self.start_tls(web_config("  client_auth_type: RequireAndVerifyClientCert\n"
                                        "  client_ca_file: ca.crt\n", users=False))
        status, _, _, code = curl(exp.port)
        self.assertEqual(status, 0)
        self.assertNotEqual(code, 0)
        status, _, body, _ = curl(exp.port, "/metrics", "--cert", PKI.path("client.crt"),
                                  "--key", PKI.path("client.key"))
        self.assertEqual(status, 200)
        self.assertIn(b"pacemaker_nodes", body)


class ReloadTest(TlsTestCase):
    def test_renewed_certificate_and_broken_change(self):
        PKI.copy("server.key", "rotating.key")
        PKI.copy("server.crt", "rotating.crt")
        config = "tls_server_config:\n  cert_file: rotating.crt\n  key_file: rotating.key\n"
        exp = self.start_tls(config, name="rotating.yml")
        self.assertEqual(served_serial(exp.port), "serial=02")

        PKI.copy("renewed.key", "rotating.key")
        PKI.copy("renewed.crt", "rotating.crt")
        self.assertEqual(served_serial(exp.port), "serial=03")

        # A change that does not load is logged and the last good configuration goes on serving.
        PKI.write("rotating.yml", config + "  no_such_key: 1\n")
        status, _, body, _ = curl(exp.port, "/healthz")
        self.assertEqual(status, 200, body)
        self.assertTrue(exp.stdout.wait_for("Failed to reload web configuration, keeping the last good one", 10))
        self.assertIn("[ERROR]", exp.stdout.text())
        self.assertEqual(served_serial(exp.port), "serial=03")
        self.assertIsNone(exp.proc.poll())


class StartupErrorTest(TlsTestCase):
    def test_bad_web_configuration_ends_before_listening(self):
        prefix = "server setup failed: failed to setup HTTP server: failed to setup web configuration: "
        cases = [
            ("missing file", None, "open %s: no such file or directory\n"),
            ("YAML error", "tls_server_config: [\n", "%s: line 2, column 1: "),
            ("unknown key", "tls_server_config:\n  certfile: x\n", '%s: line 2: unknown key "tls_server_config.certfile"'),
            ("unknown client auth type", web_config("  client_auth_type: Sometimes\n"), "%s: line 4: "),
            ("unknown version", web_config("  min_version: TLS14\n"), "%s: line 4: "),
            ("certificate and key do not match",
             "tls_server_config:\n  cert_file: server.crt\n  key_file: renewed.key\n", "%s: tls_server_config: "),
            ("unreadable CA file", web_config("  client_ca_file: nowhere.crt\n"), "%s: tls_server_config.client_ca_file: "),
            ("hash that is not bcrypt", "basic_auth_users:\n  alice: $1$abc$def\n", "%s: line 2: "),
        ]
        for name, text, want in cases:
            with self.subTest(name):
                path = PKI.path("bad.yml") if text is None else PKI.write("bad.yml", text)
                if text is None and os.path.exists(path):
                    os.unlink(path)
                code, out, err = run_to_end(["--web.config.file", path])
                self.assertEqual(code, 1, err)
                self.assertIn("\n" + prefix + want % path, "\n" + err)
                self.assertNotIn("Listening and serving", out)
                self.assertNotIn("$1$abc$def", out + err)


if __name__ == "__main__":
    unittest.main()
