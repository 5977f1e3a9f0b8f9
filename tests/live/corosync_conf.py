"""The corosync.conf the live tests write: knet without crypto, a nodelist on loopback-range
addresses, votequorum, a private state directory and a log file. Corosync's parser refuses a
block opened and filled on one line, so every block spans lines."""


def corosync_conf(cluster, nodes, state_dir, logfile, totem_extra=(), quorum_extra=()):
    """The file's text; nodes are (name, nodeid, address), the extras lines inside totem and quorum."""
    lines = ["totem {", "    version: 2", "    cluster_name: %s" % cluster, "    transport: knet",
             "    crypto_cipher: none", "    crypto_hash: none"]
    lines += ["    " + line for line in totem_extra]
    lines += ["}", "nodelist {"]
    for name, nodeid, address in nodes:
        lines += ["    node {", "        name: %s" % name, "        nodeid: %d" % nodeid,
                  "        ring0_addr: %s" % address, "    }"]
    lines += ["}", "quorum {", "    provider: corosync_votequorum"]
    lines += ["    " + line for line in quorum_extra]
    lines += ["}", "system {", "    state_dir: %s" % state_dir, "}",
              "logging {", "    to_stderr: no", "    to_syslog: no", "    to_logfile: yes",
              "    logfile: %s" % logfile, "    timestamp: on", "}"]
    return "\n".join(lines) + "\n"
