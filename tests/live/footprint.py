"""What the daemons write outside the live cluster's own directory, and its removal."""

import os
import re
import shutil

# Where the daemons keep state of their own (the CIB among it): whatever a run adds
# below these is removed, and the directory owners pacemakerd changes are put back.
STATE_TREES = ("/var/lib/pacemaker", "/var/lib/corosync", "/var/log/pacemaker", "/var/log/corosync")
# Single entries that only these daemons create in shared directories.
RUN_ENTRIES = ("/run/crm", "/run/corosync.pid")
# libqb's shared-memory IPC files, named after the serving process.
QB_SHM = re.compile(r"^qb-(?:corosync-)?(\d+)-")


def snapshot():
    """What is there before the daemons start, for remove_added()."""
    paths, owners = [], {}
    for tree in STATE_TREES:
        for root, dirs, files in os.walk(tree):
            st = os.lstat(root)
            owners[root] = [st.st_uid, st.st_gid, st.st_mode & 0o7777]
            paths.extend(os.path.join(root, n) for n in dirs + files)
    return {"paths": paths, "owners": owners, "run_entries": [p for p in RUN_ENTRIES if os.path.lexists(p)]}


def remove_added(before, pids):
    """Removes what was added since the snapshot, and the IPC files the given (ended) processes left."""
    existing = set(before["paths"])
    added = []
    for tree in STATE_TREES:
        for root, dirs, files in os.walk(tree):
            added.extend(p for p in (os.path.join(root, n) for n in dirs + files) if p not in existing)
    added += [p for p in RUN_ENTRIES if p not in before["run_entries"]]
    added += [os.path.join("/dev/shm", n) for n in os.listdir("/dev/shm")
              if QB_SHM.match(n) and int(QB_SHM.match(n).group(1)) in pids]
    for path in sorted(added, key=len, reverse=True):
        _remove(path)
    for path, (uid, gid, mode) in before["owners"].items():
        if os.path.isdir(path):
            os.chown(path, uid, gid)
            os.chmod(path, mode)


def _remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.lexists(path):
        os.remove(path)
