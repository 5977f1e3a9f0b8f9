"""fence_dummy devices on the live cluster that can fence only ghost targets, names in their
pcmk_host_list that are no node of the cluster, with fencing turned on while they are in place:

    with fence_devices.installed():
        fence_devices.reboot("ghost1")    # succeeds
        ...

Leaving, also when the body failed, removes the devices and every fence history entry, and
puts stonith-enabled back as it was. The cluster's own node is never a target: every fencing
call here checks that it names a ghost first.
"""

import contextlib
import shutil
import subprocess
import tempfile

from fixture import NODE
from tools import TOOL_ENV, ClusterError, status_document, tool, wait_for, wait_settled

# Each device fences its ghosts one way: "ok" succeeds, "fail" fails (fence_dummy's failing type,
# which the fencer gives up on after three seconds), "slow" succeeds after SLOW_DELAY seconds.
SLOW_DELAY = 15
DEVICES = {
    "corvane-fence-ok": (("ghost1", "ghost3"), {"type": "file"}),
    "corvane-fence-fail": (("ghost2",), {"type": "fail", "pcmk_reboot_timeout": "3"}),
    "corvane-fence-slow": (("ghost4",), {"type": "file", "delay": str(SLOW_DELAY)}),
}
GHOSTS = tuple(g for ghosts, _ in DEVICES.values() for g in ghosts)
# Limits that only keep a broken fencer from hanging a run.
REGISTER_TIMEOUT = 60
FENCE_TIMEOUT = 60


def _primitive(device, ghosts, params, status_file):
    params = dict(params, pcmk_host_list=" ".join(ghosts), pcmk_host_check="static-list",
                  status_file=status_file)
    pairs = "".join('<nvpair id="%s-%s" name="%s" value="%s"/>' % (device, k, k, v) for k, v in params.items())
    return ('<primitive id="%s" class="stonith" type="fence_dummy"><instance_attributes id="%s-params">%s'
            '</instance_attributes></primitive>' % (device, device, pairs))


def _registered():
    out = tool("stonith_admin", "--list-registered", check=False).stdout
    return all(d in out for d in DEVICES)


def _stonith_enabled():
    done = tool("crm_attribute", "--type", "crm_config", "--name", "stonith-enabled", "--query", "--quiet",
                check=False)
    return done.stdout.strip() if done.returncode == 0 else None


def _check_ghost(target):
    if target not in GHOSTS or target == NODE:
        raise AssertionError("%s is no ghost target of the fence devices: the live node is never fenced" % target)


def history_cleaned():
    """Removes every fence history entry; the status document shows none afterwards."""
    tool("stonith_admin", "--cleanup", "--history", "*")
    wait_for("the fence history to be empty",
             lambda: (doc := status_document()) is not None and not doc.findall("fence_history/fence_event"),
             FENCE_TIMEOUT)


@contextlib.contextmanager
def installed():
    stonith_before = _stonith_enabled()
    status_dir = tempfile.mkdtemp(prefix="corvane-fence-")
    try:
        tool("crm_attribute", "--type", "crm_config", "--name", "stonith-enabled", "--update", "true")
        for device, (ghosts, params) in DEVICES.items():
            tool("cibadmin", "--create", "--scope", "resources",
                 "--xml-text", _primitive(device, ghosts, params, status_dir + "/" + device))
        wait_for("the fence devices to register", _registered, REGISTER_TIMEOUT, interval=0.5)
        yield
    finally:
        try:
            history_cleaned()
        finally:
            for device in DEVICES:
                tool("cibadmin", "--delete", "--scope", "resources", "--xml-text", '<primitive id="%s"/>' % device,
                     check=False)
            if stonith_before is None:
                tool("crm_attribute", "--type", "crm_config", "--name", "stonith-enabled", "--delete", check=False)
            else:
                tool("crm_attribute", "--type", "crm_config", "--name", "stonith-enabled", "--update",
                     stonith_before, check=False)
            shutil.rmtree(status_dir, ignore_errors=True)
            wait_settled("the cluster without fence devices",
                         lambda doc: not any(r.get("id") in DEVICES for r in doc.iter("resource")))


def reboot(target, expect_ok=True):
    """stonith_admin --reboot target, waited for; its exit status must say success or failure."""
    _check_ghost(target)
    done = tool("stonith_admin", "--reboot", target, "--timeout", str(FENCE_TIMEOUT), check=False,
                timeout=FENCE_TIMEOUT + 30)
    if (done.returncode == 0) != expect_ok:
        raise ClusterError("stonith_admin --reboot %s exited with %d: %s"
                           % (target, done.returncode, (done.stderr or done.stdout).strip()))


def confirm(target):
    """stonith_admin --confirm target: a person says the target is down."""
    _check_ghost(target)
    tool("stonith_admin", "--confirm", target)


@contextlib.contextmanager
def pending_reboot(target):
    """A reboot of a target of the slow device, begun and shown pending in the status document;
    leaving waits until it has finished (it is stopped by its pid should it outlive that)."""
    _check_ghost(target)
    proc = subprocess.Popen(["stonith_admin", "--reboot", target, "--timeout", str(FENCE_TIMEOUT)],
                            env=TOOL_ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        wait_for("a pending reboot of " + target,
                 lambda: (doc := status_document()) is not None and any(
                     e.get("target") == target and e.get("status") == "pending"
                     for e in doc.iterfind("fence_history/fence_event")),
                 SLOW_DELAY, interval=0.2)
        yield
    finally:
        try:
            proc.wait(timeout=FENCE_TIMEOUT + 30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

