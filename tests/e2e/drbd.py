"""Running corvane as on a node with the DRBD kernel module loaded: the program starts in a
private mount namespace whose /sys/module holds drbd/version (a tmpfs, gone with the namespace),
and drbdsetup_path names tools/drbdsetup_stand_in.sh, which prints a recorded events2 output."""

import os
import subprocess

import helpers

STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools", "drbdsetup_stand_in.sh")
VERSION = "9.2.8"


def namespaces_usable():
    """Whether this process may make a private mount namespace (root, unshare present)."""
    try:
        return subprocess.run(["unshare", "-m", "true"], capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


def module_loaded_binary(directory, binary=None, version=VERSION):
    """A script that execs the program (same process id) in a new mount namespace with a fake
    /sys/module/drbd; unshare makes the namespace's mounts private, so nothing leaks out."""
    path = os.path.join(directory, "corvane-with-drbd")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n")
        f.write("exec unshare -m sh -c 'mount -t tmpfs none /sys/module && mkdir /sys/module/drbd && "
                "echo \"$0\" > /sys/module/drbd/version && exec \"$@\"' %s %s \"$@\"\n"
                % (version, binary or helpers.BIN))
    os.chmod(path, 0o755)
    return path


def standin_env(fixture, counter, hang=False):
    env = {"DRBD_STANDIN_OUTPUT": os.path.join(helpers.FIXTURES, "drbd", fixture), "DRBD_STANDIN_COUNT": counter}
    if hang:
        env["DRBD_STANDIN_SLEEP"] = "hang"
    return env


def config_lines(extra=()):
    return ["drbdsetup_path: %s" % STANDIN, *extra]
