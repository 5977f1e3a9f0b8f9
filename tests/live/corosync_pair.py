"""Two Corosync nodes in two network namespaces of their own, joined by a veth pair that
carries 127.x addresses only, and corvane run inside the first node's namespace. Nothing
here touches the shared live cluster: its own namespaces, a private /run per node, its own
state directories. Everything it makes is removed when it ends, and a start first removes
what a killed run of it left."""

import grp
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import helpers  # noqa: E402
from corosync_conf import corosync_conf  # noqa: E402
import livetest  # noqa: E402
from prometheus import Prometheus  # noqa: E402

NAMESPACES = ("cvpairA", "cvpairB")
LINKS = ("vcvpairA", "vcvpairB")
ADDRESSES = ("127.201.7.1", "127.201.7.2")
NODES = ("pairA", "pairB")
CLUSTER_NAME = "corvane-pair"
# Bounds that only keep a broken run from hanging.
SETTLE_TIMEOUT = 30
STOP_TIMEOUT = 10

def run(*argv, check=True):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=check, timeout=20)


def curl_in(namespace, method, url, headers=None, timeout=10):
    """(status, body) of a request made from inside a network namespace."""
    argv = ["ip", "netns", "exec", namespace, "curl", "-s", "-o", "-", "-w", "\n%{http_code}",
            "--max-time", str(timeout), "-X", method]
    for k, v in (headers or {}).items():
        argv += ["-H", "%s: %s" % (k, v)]
    got = subprocess.run(argv + [url], capture_output=True, timeout=timeout + 5, stdin=subprocess.DEVNULL)
    if got.returncode != 0:
        raise OSError("curl exit %d" % got.returncode)
    body, _, status = got.stdout.rpartition(b"\n")
    return int(status), body


def _netns_inode(name):
    try:
        return os.stat("/run/netns/" + name).st_ino
    except FileNotFoundError:
        return None


def _pids_in(inodes):
    """The processes whose network namespace is one of ours."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.stat("/proc/%s/ns/net" % entry).st_ino in inodes:
                found.append(int(entry))
        except OSError:
            continue
    return found


def remove_leftovers():
    """Ends the processes still in our namespaces (a killed run's) and deletes the namespaces."""
    inodes = {i for i in (_netns_inode(n) for n in NAMESPACES) if i is not None}
    if not inodes:
        return
    for pid in _pids_in(inodes):
        try:
            os.kill(pid, signal.SIGCONT)
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    helpers.wait_until(lambda: not _pids_in(inodes), STOP_TIMEOUT)
    for name in NAMESPACES:
        run("ip", "netns", "del", name, check=False)


def _make_network():
    for name in NAMESPACES:
        run("ip", "netns", "add", name)
    run("ip", "link", "add", LINKS[0], "netns", NAMESPACES[0], "type", "veth", "peer", "name", LINKS[1], "netns",
        NAMESPACES[1])
    for ns, dev, addr in zip(NAMESPACES, LINKS, ADDRESSES):
        def inside(*argv):
            run("ip", "netns", "exec", ns, *argv)
        inside("sysctl", "-qw", "net.ipv4.conf.all.route_localnet=1")
        inside("sysctl", "-qw", "net.ipv4.conf.%s.route_localnet=1" % dev)
        inside("ip", "addr", "add", addr + "/24", "dev", dev)
        inside("ip", "link", "set", dev, "up")
        inside("ip", "link", "set", "lo", "up")
        # Only 127.0.0.1 stays on lo, so the pair's addresses go over the veth pair.
        inside("ip", "route", "del", "local", "127.0.0.0/8", "dev", "lo", "table", "local")
        run("ip", "netns", "exec", ns, "ip", "route", "add", "local", "127.0.0.1", "dev", "lo", "table", "local",
            check=False)


class Pair:
    """The two nodes; use as a context manager."""

    def __init__(self, totem_extra=()):
        """totem_extra: more lines for both nodes' totem block (a consensus timeout, say)."""
        self.totem_extra = list(totem_extra)
        self.dir = None
        self.corosync = [None, None]
        self.exporters = []

    def __enter__(self):
        remove_leftovers()
        try:
            self.dir = tempfile.mkdtemp(prefix="corvane-pair-")
            os.chmod(self.dir, 0o755)
            _make_network()
            for i in (0, 1):
                state = os.path.join(self.dir, NODES[i])
                os.mkdir(state)
                with open(os.path.join(state, "corosync.conf"), "w") as f:
                    f.write(corosync_conf(
                        CLUSTER_NAME, [(NODES[n], n + 1, ADDRESSES[n]) for n in (0, 1)], state,
                        os.path.join(state, "corosync.log"), quorum_extra=["two_node: 1"],
                        totem_extra=["token: 1000", "interface {", "    linknumber: 0",
                                     "    knet_ping_interval: 200", "    knet_ping_timeout: 800", "}"] + self.totem_extra))
                self.start(i)
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, *exc):
        for exp in self.exporters:
            exp.close()
        # Each takes about a second to leave: both at once.
        for i in (0, 1):
            self._terminate(i)
        for i in (0, 1):
            self._reap(i)
        remove_leftovers()
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def start(self, i):
        """Starts node i's corosync with a private /run; returns once it answers its libraries."""
        conf = os.path.join(self.dir, NODES[i], "corosync.conf")
        out = open(os.path.join(self.dir, NODES[i], "corosync.out"), "ab")
        self.corosync[i] = subprocess.Popen(
            ["ip", "netns", "exec", NAMESPACES[i], "unshare", "-m", "sh", "-c",
             "mount -t tmpfs none /run && exec corosync -f -c " + conf],
            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        out.close()
        # Before it answers, a library call fails with CS_ERR_LIBRARY rather than what a test looks for.
        # The name tells it from the shared live cluster, met while the process has not yet entered
        # its namespace.
        def answers():
            if self.corosync[i].poll() is not None:
                raise RuntimeError("corosync of %s ended: %s" % (NODES[i], self.corosync[i].returncode))
            got = self.in_node(i, "corosync-cmapctl", "-g", "totem.cluster_name", check=False)
            return got.returncode == 0 and got.stdout.strip().endswith("= " + CLUSTER_NAME)

        if not helpers.wait_until(answers, SETTLE_TIMEOUT):
            raise RuntimeError("corosync of %s does not answer within %ss" % (NODES[i], SETTLE_TIMEOUT))

    def _terminate(self, i):
        proc = self.corosync[i]
        if proc is not None and proc.poll() is None:
            proc.send_signal(signal.SIGCONT)
            proc.terminate()

    def _reap(self, i):
        """Waits for node i's corosync, told to end, to end; kills it when it does not."""
        proc = self.corosync[i]
        if proc is None:
            return
        try:
            proc.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=STOP_TIMEOUT)
        self.corosync[i] = None

    def stop(self, i):
        self._terminate(i)
        self._reap(i)

    def signal(self, i, signo):
        self.corosync[i].send_signal(signo)

    def log(self, i):
        """What node i's corosync has logged so far."""
        with open(os.path.join(self.dir, NODES[i], "corosync.log"), errors="replace") as f:
            return f.read()

    def in_node(self, i, *argv, check=True):
        """A command in node i's network and mounts."""
        return run("nsenter", "-t", str(self.corosync[i].pid), "-n", "-m", *argv, check=check)

    def grant(self, i, group="haclient", check=True):
        """What pacemakerd does at start: lets the group use Corosync's libraries."""
        return self.in_node(i, "corosync-cmapctl", "-s", "uidgid.gid.%d" % grp.getgrnam(group).gr_gid, "u8", "1",
                            check=check).returncode == 0

    def link(self, i, up):
        run("ip", "netns", "exec", NAMESPACES[i], "ip", "link", "set", LINKS[i], "up" if up else "down")

    def exporter(self, i, run_as=None, **options):
        """corvane in node i's network namespace; scraped with curl from inside it. options: more
        of helpers.Exporter's arguments (args, env, binary)."""
        exp = NodeExporter(NAMESPACES[i], run_as, **options)
        self.exporters.append(exp)
        return exp


class NodeExporter(helpers.Exporter):
    """helpers.Exporter run inside a network namespace: requests go through curl there."""

    def __init__(self, namespace, run_as, **options):
        self.namespace = namespace
        super().__init__(config_lines=["crm_mon_timeout: 3s"], log_lines=["level: info"], run_as=run_as,
                         wrap=["ip", "netns", "exec", namespace], corosync=True, **options)

    def request(self, method, path, headers=None, timeout=10):
        status, body = curl_in(self.namespace, method, "http://127.0.0.1:%d%s" % (self.port, path), headers, timeout)
        return status, {}, body

    def scrape(self):
        status, _, body = self.request("GET", "/metrics", timeout=30)
        if status != 200:
            raise AssertionError("scrape status %d: %s" % (status, body[:500]))
        return livetest.samples(body)


class NodePrometheus(Prometheus):
    """A Prometheus server run inside a network namespace, where the node's exporter listens;
    its API is asked through curl there."""

    def __init__(self, namespace, config, files=None):
        self.namespace = namespace
        super().__init__(config, files, wrap=["ip", "netns", "exec", namespace])

    def get(self, url):
        return curl_in(self.namespace, "GET", url)
