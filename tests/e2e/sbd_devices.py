"""SBD devices on loop devices, made from files in a test's own directory with the real `sbd`
(never its daemon), and what `sbd` itself prints about them. Every loop device is detached, and
every device node given back its group and mode, by the cleanup registered as it is made."""

import os
import re
import shutil
import signal
import stat
import subprocess
import time

DUMP_FIELDS = {
    "Number of slots": "sbd_device_slots",
    "Timeout (watchdog)": "sbd_device_watchdog_timeout_seconds",
    "Timeout (allocate)": "sbd_device_allocate_timeout_seconds",
    "Timeout (loop)": "sbd_device_loop_timeout_seconds",
    "Timeout (msgwait)": "sbd_device_msgwait_timeout_seconds",
}
MESSAGES = ("clear", "test", "reset", "off", "exit", "crashdump")


def missing_tools():
    """Why SBD devices cannot be made here, or None."""
    if os.geteuid() != 0:
        return "needs root (loop devices)"
    for tool in ("sbd", "losetup"):
        if not shutil.which(tool):
            return tool + " is not installed"
    return None


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=60).stdout


def _group_members(pgid):
    """The processes of the group that have not ended (a zombie has: its adopter reaps it when it will)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    text = f.read()
            except OSError:
                continue
            fields = text[text.rindex(")") + 2 :].split()
            if fields[0] != "Z" and int(fields[2]) == pgid:
                found.append(int(entry))
    return found


def run_until_written(args, written, timeout=60):
    """Runs an sbd command that sleeps once its write is done (allocate for the allocate timeout,
    message for the msgwait timeout: the time a daemon would take to see it), and ends it with the
    servants it forked as soon as written() holds, instead of sleeping with it."""
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    ended = None
    try:
        deadline = time.monotonic() + timeout
        while not written():
            # WNOWAIT leaves the leader a zombie, so its id still names the group below.
            ended = os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
            if ended is not None or time.monotonic() >= deadline:
                break
            time.sleep(0.05)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait(timeout=10)
        # The servants end once their device I/O is done.
        deadline = time.monotonic() + 10
        while _group_members(proc.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        errors = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
    if not written():
        raise AssertionError("%s: %s within %ss: %s" % (" ".join(args), "ended with status %d" % ended.si_status
                                                        if ended else "nothing written", timeout, errors))


class Devices:
    """Makes loop devices in `directory`; `add_cleanup` is a test's addCleanup (or a class's)."""

    def __init__(self, directory, add_cleanup):
        self.directory = directory
        self.add_cleanup = add_cleanup
        self.made = 0

    def blank(self, size="4M"):
        """A new zeroed loop device."""
        self.made += 1
        backing = os.path.join(self.directory, "disk%d" % self.made)
        run("truncate", "-s", size, backing)
        dev = run("losetup", "-f", "--show", backing).strip()
        self.add_cleanup(self.detach, dev)
        return dev

    def sbd(self, watchdog=15, msgwait=30, allocate=None, loop=None, nodes=(), messages=()):
        """A new SBD device with these timeouts, slots allocated to `nodes` and (node, message) sent."""
        dev = self.blank()
        args = ["sbd", "-d", dev, "-1", str(watchdog), "-4", str(msgwait)]
        if allocate is not None:
            args += ["-2", str(allocate)]
        if loop is not None:
            args += ["-3", str(loop)]
        run(*args, "create")
        for node in nodes:
            run_until_written(["sbd", "-d", dev, "allocate", node], lambda: node in (n for n, _ in slots(dev)))
        for node, message in messages:
            run_until_written(["sbd", "-d", dev, "message", node, message], lambda: (node, message) in slots(dev))
        return dev

    @staticmethod
    def detach(dev):
        """Detaches the device; one still held open (by a process not yet ended) is detached by the
        kernel when it is closed, which is waited for."""
        subprocess.run(["losetup", "-d", dev], capture_output=True, timeout=60)
        backing = "/sys/block/%s/loop/backing_file" % os.path.basename(dev)
        deadline = time.monotonic() + 10
        while os.path.exists(backing) and time.monotonic() < deadline:
            time.sleep(0.05)

    def grant(self, dev, group, mode):
        """Gives the device node to `group` with `mode`, as the README's udev rule does; undone at cleanup."""
        st = os.stat(dev)
        self.add_cleanup(os.chmod, dev, stat.S_IMODE(st.st_mode))
        self.add_cleanup(os.chown, dev, st.st_uid, st.st_gid)
        shutil.chown(dev, group=group)
        os.chmod(dev, mode)


def dump(dev):
    """{family: value} of what `sbd -d DEV dump` prints."""
    out = {}
    for line in run("sbd", "-d", dev, "dump").splitlines():
        m = re.match(r"(.+?)\s*: (\d+)$", line)
        if m and m.group(1) in DUMP_FIELDS:
            out[DUMP_FIELDS[m.group(1)]] = float(m.group(2))
    return out


def slots(dev):
    """[(node, message)] of what `sbd -d DEV list` prints."""
    return [tuple(line.split("\t")[1:3]) for line in run("sbd", "-d", dev, "list").splitlines() if line]


def expected_samples(dev):
    """{(name, labels as sorted tuple): value} the exporter should publish for a valid device."""
    labels = (("device", dev),)
    want = {(name, labels): value for name, value in dump(dev).items()}
    want[("sbd_device_readable", labels)] = 1.0
    want[("sbd_device_header_valid", labels)] = 1.0
    listed = slots(dev)
    want[("sbd_device_slots_allocated", labels)] = float(len(listed))
    for node, message in listed:
        for kind in MESSAGES:
            key = tuple(sorted((("device", dev), ("node", node), ("message", kind))))
            want[("sbd_slot_message", key)] = 1.0 if kind == message else 0.0
    return want


def write_config(path, devices, watchdog=None):
    with open(path, "w") as f:
        f.write("# written by the test\nSBD_PACEMAKER=yes\n")
        f.write('SBD_DEVICE="%s"\n' % ";".join(devices))
        if watchdog is not None:
            f.write("SBD_WATCHDOG_TIMEOUT=%d\n" % watchdog)
    os.chmod(path, 0o644)
    return path
