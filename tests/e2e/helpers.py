"""Starting the real corvane binary for end-to-end tests.

Every wait here is bounded: a test that goes wrong fails instead of hanging.
"""

import grp
import http.client
import os
import pwd
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BIN = os.environ.get("CORVANE_BIN", "")
# The same program running tests/e2e/tools/crm_mon_stand_in.sh as its status
# tool; it differs from the shipped one in nothing else.
STANDIN_BIN = os.environ.get("CORVANE_STANDIN_BIN", "")
FIXTURES = os.environ.get("CORVANE_FIXTURES", "")
# The crm_mon collector's sections, in its order.
CRM_MON_SECTIONS = ("summary", "nodes", "node_attributes", "clones", "resources", "resources_group", "failures", "bans",
                    "bundles", "resource_instances", "failcounts", "cluster_options", "fence_history",
                    "tickets", "node_health", "resource_status", "daemons", "operations")
BUILD_DIR = os.environ.get("CORVANE_BUILD_DIR", "")

# The exporter's own process_* families (checked in process_metrics_test): their
# values change from one scrape to the next, so comparisons of scrapes leave them out.
PROCESS_PREFIX = "process_"

LISTENING = "Listening and serving corvane on [http://"
LISTENING_TLS = "Listening and serving corvane on [https://"


def free_port():
    """A loopback port that nothing listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class _Collector(threading.Thread):
    """Reads one output stream of the child into a list of lines."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream = stream
        self.lines = []
        self.ended = False
        self.cond = threading.Condition()

    def run(self):
        for raw in iter(self.stream.readline, b""):
            with self.cond:
                self.lines.append(raw.decode("utf-8", "replace"))
                self.cond.notify_all()
        self.stream.close()
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def text(self):
        with self.cond:
            return "".join(self.lines)

    def wait_for(self, needle, timeout):
        """False once the time is up or the stream has ended without the needle."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while needle not in "".join(self.lines):
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    return False
                self.cond.wait(left)
            return True


def reachable_suppressions(env, directory):
    """Copies the sanitizers' suppression files named in env into directory and points env at
    the copies: a sanitizer that cannot read its file ends the program at start."""
    for var in ("TSAN_OPTIONS", "LSAN_OPTIONS"):
        if var not in env:
            continue
        options = env[var].split(":")
        for i, option in enumerate(options):
            if option.startswith("suppressions="):
                copy = shutil.copy(option.split("=", 1)[1], os.path.join(directory, var.lower() + ".supp"))
                options[i] = "suppressions=" + copy
        env[var] = ":".join(options)


class Exporter:
    """One corvane process with a configuration of its own in a temporary directory."""

    def __init__(self, args=(), config_lines=(), log_lines=(), port=None, env=None, binary=None, log_path=None,
                 run_as=None, config_file=None, limits=None, wrap=(), corosync=False):
        """run_as: (user, group) to run the program as, through runuser, as a service would.
        wrap: a command that runs the program (and runuser) in turn, such as `ip netns exec NAME`.
        corosync: keep the corosync collector, which is left out unless the test names sections.
        config_file: the -c argument instead of a configuration written here.
        limits: {resource.RLIMIT_*: (soft, hard)} set for the program."""
        self.tmp = tempfile.TemporaryDirectory(prefix="corvane-e2e-")
        self.run_as = run_as
        # A port picked here may be taken by another process before the program binds it: then
        # the start is tried once more on another (see wait_listening).
        self._may_move = port is None and config_file is None
        self.port = port if port is not None else free_port()
        self.log_path = log_path or os.path.join(self.tmp.name, "logs", "exporter.log")
        self.config_path = os.path.join(self.tmp.name, "corvane.yaml")
        self._config_lines = config_lines
        self._log_lines = log_lines
        self._corosync = corosync
        self._write_config()
        child_env = dict(os.environ)
        # The status tool reads a saved cluster state instead of a live cluster.
        child_env["CIB_file"] = os.path.join(FIXTURES, "cib", "sample-cluster.xml")
        child_env.update(env or {})
        # None in env removes the variable.
        child_env = {k: v for k, v in child_env.items() if v is not None}
        binary = binary or BIN
        prefix = []
        if run_as:
            # The account reads the configuration and writes the log below the directory, and
            # runs a copy of the program there: it may not reach the build tree (a clone in a
            # private temporary directory, say).
            os.chown(self.tmp.name, pwd.getpwnam(run_as[0]).pw_uid, grp.getgrnam(run_as[1]).gr_gid)
            binary = shutil.copy(binary, self.tmp.name)
            # The saved cluster state likewise.
            if os.path.isfile(child_env.get("CIB_file", "")):
                child_env["CIB_file"] = shutil.copy(child_env["CIB_file"], self.tmp.name)
            reachable_suppressions(child_env, self.tmp.name)
            prefix = ["runuser", "-u", run_as[0], "-g", run_as[1], "--"]
        def set_limits():
            for which, pair in (limits or {}).items():
                resource.setrlimit(which, pair)

        self._popen = dict(
            args=[*wrap, *prefix, binary, "-c", config_file or self.config_path, *args],
            preexec_fn=set_limits if limits else None,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            stdin=subprocess.DEVNULL,
            env=child_env,
        )
        self._spawn()

    def _write_config(self):
        with open(self.config_path, "w") as f:
            f.write("address: 127.0.0.1\n")
            f.write("port: %d\n" % self.port)
            for line in self._config_lines:
                f.write(line + "\n")
            # The exporter reads a saved cluster state, not this machine's cluster: a Corosync
            # running here (the live tests') is none of its business unless a test asks for it.
            if not self._corosync and not any(line.startswith("exposed_sections") for line in self._config_lines):
                f.write("exposed_sections: [%s]\n" % ", ".join(CRM_MON_SECTIONS + ("drbd", "sbd")))
            if not any(line.startswith("sbd_config_file:") for line in self._config_lines):
                # The test machine's own SBD configuration stays out of every test that does not
                # name one: a missing file means SBD is not in use.
                f.write("sbd_config_file: %s\n" % os.path.join(self.tmp.name, "no-sbd-config"))
            f.write("log:\n")
            f.write("  log_path: %s\n" % self.log_path)
            for line in self._log_lines:
                f.write("  " + line + "\n")

    def _spawn(self):
        self.proc = subprocess.Popen(**self._popen)
        self.stdout = _Collector(self.proc.stdout)
        self.stderr = _Collector(self.proc.stderr)
        self.stdout.start()
        self.stderr.start()

    def _lost_its_port(self):
        """Whether the program ended because the port picked for it was taken meanwhile."""
        if not self._may_move:
            return False
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            return False
        self.stdout.join(timeout=5)
        self.stderr.join(timeout=5)
        return "address already in use" in self.stdout.text() + self.stderr.text() + self.log_file()

    def wait_listening(self, timeout=20, tls=False):
        """Waits for the announcement, then until a request is answered (over TLS, which needs certificates
        and maybe credentials: until a connection is taken). A start that lost its picked port to another
        process is tried once more on another port."""
        announced = self.stdout.wait_for(LISTENING_TLS if tls else LISTENING, timeout)
        if not announced and self.stdout.ended and self._lost_its_port():
            self._may_move = False
            self.port = free_port()
            self._write_config()
            self._spawn()
            announced = self.stdout.wait_for(LISTENING_TLS if tls else LISTENING, timeout)
        if not announced:
            raise AssertionError(
                "no listening line; stdout:\n%s\nstderr:\n%s" % (self.stdout.text(), self.stderr.text())
            )
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if tls:
                    socket.create_connection(("127.0.0.1", self.port), timeout=2).close()
                    return
                status, _, _ = self.request("GET", "/healthz", timeout=2)
                if status == 200:
                    return
            except OSError:
                pass
            time.sleep(0.05)
        raise AssertionError("the server never answered on port %d" % self.port)

    def request(self, method, path, headers=None, timeout=10):
        """(status, headers as a dict with lower-case names, body bytes)"""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, headers=headers or {})
            resp = conn.getresponse()
            body = resp.read()
            return resp.status, {k.lower(): v for k, v in resp.getheaders()}, body
        finally:
            conn.close()

    def signal(self, signo):
        self.proc.send_signal(signo)

    def wait(self, timeout=30):
        """The exit status; fails the test if the process does not end in time."""
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=10)
            raise AssertionError("the process did not end within %ss" % timeout)
        self.stdout.join(timeout=5)
        self.stderr.join(timeout=5)
        return code

    @property
    def pid(self):
        return self.proc.pid

    def log_file(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def close(self):
        if self.proc.poll() is None:
            if self.run_as:
                # The program itself gets SIGTERM and runuser ends with it. runuser passes a SIGTERM
                # of its own on, but then sleeps 2 s before it ends; killing runuser itself would
                # leave the program running.
                program = [pid for pid, _, _ in children(self.proc.pid)]
                for pid in program or [self.proc.pid]:
                    os.kill(pid, signal.SIGTERM)
                try:
                    self.proc.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    for pid, _, _ in children(self.proc.pid):
                        os.kill(pid, signal.SIGKILL)
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGKILL)
            self.proc.wait(timeout=10)
        self.tmp.cleanup()


def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def thread_count(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def _status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def peak_rss_kb(pid):
    return _status_kb(pid, "VmHWM")


def rss_kb(pid):
    return _status_kb(pid, "VmRSS")


def sanitized(pid, runtimes=("libasan", "libtsan")):
    """Whether the program runs under one of these sanitizer runtimes (by default
    those with an allocator of their own ways)."""
    with open("/proc/%d/maps" % pid) as f:
        return any(lib in line for line in f for lib in runtimes)


def report(title, **figures):
    """Prints measured figures for the run's log."""
    print("\n[%s] %s" % (title, ", ".join("%s=%s" % kv for kv in figures.items())), file=sys.stderr)


def children(pid):
    """[(pid, state, command)] of the processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The command stands in parentheses and may itself hold blanks.
        comm = stat[stat.index("(") + 1 : stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2 :].split()
        if int(fields[1]) == pid:
            found.append((int(entry), fields[0], comm))
    return found


def settle(probe, want, timeout=10):
    """Polls probe() until it returns want (or less, for numbers); the last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value == want or (isinstance(want, int) and value <= want):
            return value
        if time.monotonic() >= deadline:
            return value
        time.sleep(0.1)


def wait_until(predicate, timeout=10):
    """Polls predicate() until it holds; whether it did within timeout."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)
    return True


def together(exp, path, n, timeout=30, headers=None):
    """n requests of path sent at once; their (status, headers, body) or exceptions, in order."""
    results = [None] * n
    start = threading.Barrier(n)

    def one(i):
        start.wait(10)
        try:
            results[i] = exp.request("GET", path, headers=headers, timeout=timeout)
        except Exception as e:  # reported by the caller
            results[i] = e

    threads = [threading.Thread(target=one, args=(i,), daemon=True) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout + 10)
    return results


def run_to_end(args, timeout=20, config_lines=(), log_lines=()):
    """Runs a process that is expected to end by itself: (exit status, stdout, stderr)."""
    exp = Exporter(args=args, config_lines=config_lines, log_lines=log_lines)
    try:
        code = exp.wait(timeout)
        return code, exp.stdout.text(), exp.stderr.text()
    finally:
        exp.close()


class ExporterTestCase(unittest.TestCase):
    """Skips when the binary is not given; closes every started process."""

    def setUp(self):
        if not BIN or not os.path.exists(BIN):
            self.skipTest("CORVANE_BIN is not set")
        self._started = []

    def tearDown(self):
        for exp in self._started:
            exp.close()

    def start(self, **kwargs):
        exp = Exporter(**kwargs)
        self._started.append(exp)
        return exp

    def start_standin(self, **kwargs):
        """An exporter of the stand-in build; skips the test without one."""
        if not STANDIN_BIN or not os.path.exists(STANDIN_BIN):
            self.skipTest("CORVANE_STANDIN_BIN is not set")
        return self.start(binary=STANDIN_BIN, **kwargs)

    def assertInOrder(self, text, needles):
        pos = 0
        for needle in needles:
            found = text.find(needle, pos)
            self.assertNotEqual(found, -1, "%r missing (or out of order) in:\n%s" % (needle, text))
            pos = found + len(needle)
