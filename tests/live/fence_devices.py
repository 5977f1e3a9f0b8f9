"""fence_dummy devices on the live cluster that can fence only ghost targets, names in their
pcmk_host_list that are no node of the cluster, with fencing turned on while they are in place:

    with fence_devices.installed():
        fence_devices.reboot("ghost1")    # succeeds
        ...

Leaving, also when the body failed, removes the devices and every fence history entry, and
puts stonith-enabled (and the fencing timeout, when one was given) back as it was. The cluster's own node is never a target: every fencing
call here checks that it names a ghost first.
"""

import contextlib
import shutil
import subprocess
import tempfile

from fixture import NODE
from tools import TOOL_ENV, ClusterError, status_document, tool, wait_for, wait_settled

# Each device fences its ghosts one way: "ok" succeeds, "fail" fails (fence_dummy's failing type,
# which the fencer gives up on after three seconds), "slow" succeeds after its delay (SLOW_DELAY
# seconds unless installed() is given another); its own reboot timeout, twice the delay, lets it
# outlast a fencing timeout set below the delay.
SLOW_DELAY = 15
DEVICES = {
    "corvane-fence-ok": (("ghost1", "ghost3"), {"type": "file"}),
    "corvane-fence-fail": (("ghost2",), {"type": "fail", "pcmk_reboot_timeout": "3"}),
    "corvane-fence-slow": (("ghost4",), {"type": "file"}),
}
SLOW = "corvane-fence-slow"
GHOSTS = tuple(g for ghosts, _ in DEVICES.values() for g in ghosts)
FENCING_TIMEOUT = "stonith-timeout"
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


def _option(name):
    """A cluster option's value as set in the CIB, or None when it is not set."""
    done = tool("crm_attribute", "--type", "crm_config", "--name", name, "--query", "--quiet", check=False)
    return done.stdout.strip() if done.returncode == 0 else None


def _set_option(name, value, check=True):
    """Sets a cluster option, or with None deletes it (back to its default)."""
    if value is None:
        tool("crm_attribute", "--type", "crm_config", "--name", name, "--delete", check=check)
    else:
        tool("crm_attribute", "--type", "crm_config", "--name", name, "--update", value, check=check)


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
def installed(slow_delay=SLOW_DELAY, fencing_timeout=None):
    """fencing_timeout: the cluster's fencing timeout while the devices are in place, e.g. "2s"."""
    changed = ["stonith-enabled"] + ([FENCING_TIMEOUT] if fencing_timeout else [])
    before = {name: _option(name) for name in changed}
    status_dir = tempfile.mkdtemp(prefix="corvane-fence-")
    try:
        _set_option("stonith-enabled", "true")
        if fencing_timeout:
            _set_option(FENCING_TIMEOUT, fencing_timeout)
        for device, (ghosts, params) in DEVICES.items():
            if device == SLOW:
                params = dict(params, delay=str(slow_delay), pcmk_reboot_timeout=str(2 * slow_delay))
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
            for name, value in before.items():
                _set_option(name, value, check=False)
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

