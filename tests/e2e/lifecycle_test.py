"""Start-up, signals, shutdown and the exit status of the real binary."""

import os
import signal
import socket
import tempfile
import threading
import unittest

from helpers import LISTENING, ExporterTestCase, children, run_to_end, wait_until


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


class OtherSignalTest(ExporterTestCase):
    def test_pipe_hangup_and_user_signal_leave_it_serving(self):
        exp = self.start(log_lines=["level: info"])
        exp.wait_listening()
        for signo, logged in ((signal.SIGPIPE, None), (signal.SIGHUP, "hangup"),
                              (signal.SIGUSR1, "user defined signal 1")):
            with self.subTest(signal.Signals(signo).name):
                exp.signal(signo)
                if logged:
                    self.assertTrue(exp.stdout.wait_for("service received signal: " + logged, 10), exp.stdout.text())
                self.assertEqual(exp.request("GET", "/healthz")[0], 200)
                self.assertIsNone(exp.proc.poll(), "the process ended")
        exp.signal(signal.SIGTERM)
        self.assertEqual(exp.wait(30), 0)

    def test_hangup_reopens_a_log_file_moved_away(self):
        exp = self.start(log_lines=["level: info"])
        exp.wait_listening()
        moved = exp.log_path + ".moved"
        os.rename(exp.log_path, moved)
        exp.signal(signal.SIGHUP)
        self.assertTrue(wait_until(lambda: "Log file reopened" in exp.log_file(), 10), exp.stdout.text())
        exp.signal(signal.SIGTERM)
        self.assertEqual(exp.wait(30), 0)
        with open(moved) as f:
            old = f.read()
        self.assertIn("Starting HTTP server", old)
        self.assertNotIn("Log file reopened", old)
        self.assertIn("Exporter server shutdown completed successfully", exp.log_file())

    def test_second_stop_signal_during_the_shutdown_keeps_status_zero(self):
        exp = self.start_standin(env={"STANDIN_SLEEP": "2"}, log_lines=["level: info"])
        exp.wait_listening()
        result = {}
        scrape = threading.Thread(target=lambda: result.update(r=exp.request("GET", "/metrics", timeout=30)))
        scrape.start()
        self.assertTrue(wait_until(lambda: len(children(exp.pid)) == 1, 5), "the scrape never reached the tool")
        exp.signal(signal.SIGTERM)
        self.assertTrue(exp.stdout.wait_for("Shutting down server...", 10))
        exp.signal(signal.SIGTERM)
        self.assertTrue(exp.stdout.wait_for("Shutdown already in progress, signal ignored", 10), exp.stdout.text())
        scrape.join(30)
        self.assertEqual(exp.wait(30), 0)
        self.assertEqual(result["r"][0], 200)
        self.assertEqual(exp.stdout.text().count("service received signal: terminated"), 2)


class ConfigFileTest(ExporterTestCase):
    def test_what_cannot_be_a_configuration_is_refused_with_a_warning(self):
        tmp = tempfile.TemporaryDirectory(prefix="corvane-conf-")
        self.addCleanup(tmp.cleanup)
        os.chmod(tmp.name, 0o755)
        huge = os.path.join(tmp.name, "huge.yaml")
        with open(huge, "w") as f:
            f.write("port: 1\n" + "#" * (2 << 20) + "\n")
        fifo = os.path.join(tmp.name, "fifo.yaml")
        os.mkfifo(fifo, 0o644)
        os.chmod(huge, 0o644)
        # The defaults apply, so a bad rate-limit flag ends the run before it
        # listens on the default port; as nobody it cannot write the default log.
        args = ["--use_ratelimit", "--rate_limit_size", "0"]
        for path, reason in (("/dev/zero", "not a regular file"), (fifo, "not a regular file"),
                             (huge, "larger than 1 MiB")):
            with self.subTest(path):
                exp = self.start(config_file=path, args=args, run_as=("nobody", "nogroup"))
                self.assertEqual(exp.wait(30), 1, exp.stderr.text()[-2000:])
                err = exp.stderr.text()
                self.assertIn('msg="Failed to read config file, using default configuration" config_file=%s '
                              'error="read %s: %s"' % (path, path, reason), err)
                self.assertTrue(err.endswith("limit must be greater than zero\n"), err[-2000:])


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
