"""Start-up, signals, shutdown and the exit status of the real binary."""

import signal
import socket
import unittest

from helpers import LISTENING, ExporterTestCase, run_to_end


class SignalShutdownTest(ExporterTestCase):
    def check_graceful(self, signo, name):
        exp = self.start()
        exp.wait_listening()
        exp.signal(signo)
        self.assertEqual(exp.wait(30), 0, exp.stderr.text())
        # Standard error carries only the console phase of the log.
        self.assertNotIn("level=error", exp.stderr.text())

        out = exp.stdout.text()
        self.assertInOrder(
            out,
            [
                LISTENING + "127.0.0.1:%d]\n" % exp.port,
                "service received signal: " + name,
                "Received exit signal, shutting down gracefully",
                "Initiating server shutdown",
                "Shutting down server...",
            ],
        )
        last = out.rfind("Exporter server shutdown completed successfully")
        for line in ("HTTP server stopped", "Server gracefully stopped"):
            at = out.find(line)
            self.assertGreater(at, out.find("Initiating server shutdown"), line)
            self.assertLess(at, last, line)
        self.assertTrue(out.rstrip("\n").splitlines()[-1].endswith("Exporter server shutdown completed successfully"))
        # The configured log line format reaches the log file as well.
        self.assertIn("[INFO] ", exp.log_file())
        self.assertIn("service received signal: " + name, exp.log_file())

    def test_sigterm(self):
        self.check_graceful(signal.SIGTERM, "terminated")

    def test_sigint(self):
        self.check_graceful(signal.SIGINT, "interrupt")


class FailureExitTest(ExporterTestCase):
    def test_port_in_use(self):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen(1)
            port = holder.getsockname()[1]
            exp = self.start(port=port)
            self.assertEqual(exp.wait(30), 1)
        self.assertTrue(exp.stderr.text().endswith(
            "\nserver runtime error: server listen and serve failed: "
            "listen tcp 127.0.0.1:%d: bind: address already in use\n" % port
        ), exp.stderr.text())
        self.assertInOrder(exp.stdout.text(), ["HTTP server failed", "Server run failed", "Server failed unexpectedly"])

    def test_setup_failures_end_before_listening(self):
        cases = [
            (
                "bad max_size",
                [],
                ["max_size: 10 XB"],
                "server setup failed: failed to setup logging: parsing log size failed: unhandled size name: xb\n",
            ),
            (
                "zero rate limit size",
                ["--use_ratelimit", "--rate_limit_size", "0"],
                [],
                "server setup failed: failed to setup HTTP server: failed to setup rate limiting: "
                "rate limiter initialization failed: limit must be greater than zero\n",
            ),
        ]
        for name, args, log_lines, want in cases:
            with self.subTest(name):
                code, out, err = run_to_end(args, log_lines=log_lines)
                self.assertEqual(code, 1)
                self.assertTrue(err.endswith(want), err)
                self.assertNotIn("Listening and serving", out)
                self.assertNotIn("Listening and serving", err)

    def test_command_line_endings(self):
        code, _, err = run_to_end(["--help"])
        self.assertEqual(code, 0)
        self.assertIn("use_ratelimit", err)

        code, out, err = run_to_end(["--version"])
        self.assertEqual(code, 1)
        self.assertIn("unknown long flag", err)
        self.assertNotIn("Listening and serving", out)


if __name__ == "__main__":
    unittest.main()
