#!/usr/bin/python3
"""What TLS with basic authentication costs a scrape: the exporter's own CPU per scrape of one document over
one kept-alive connection, plain HTTP against HTTPS with a bcrypt-checked user (cost 10, as operators make
them), runs alternating. Prints one JSON line per run and the ratio of the medians. A bcrypt run per scrape
(some 50 ms) would show at once; the credential cache keeps it to the first.

  bench/tls_cost.py --bin build-h/corvane        # built with -DCORVANE_CRM_MON_PATH=<repo>/bench/crm_mon_standin.sh
"""

import argparse
import base64
import json
import os
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(here), "tests", "e2e"))

from e2e_load import Client, Exporter, proc_cpu  # noqa: E402
from pki import SECRET_HASH, Pki  # noqa: E402

PASSWORD = "secret"


def bcrypt_hash(cost):
    """A bcrypt hash of PASSWORD at this cost, through libxcrypt; the tests' cost-4 hash when Python lacks crypt."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            import crypt
        return crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=2 ** cost))
    except (ImportError, AttributeError):
        return SECRET_HASH


def run(binary, doc, workdir, scrapes, web=None, pki=None):
    args = ["--web.config.file", web] if web else []
    exp = Exporter(binary, doc, "info", workdir, "1GB", args=args)
    tls = None
    authorization = None
    if web:
        tls = ssl.create_default_context(cafile=pki.path("ca.crt"))
        authorization = "Basic " + base64.b64encode(("prometheus:" + PASSWORD).encode()).decode()
    client = Client(exp.port, tls=tls, authorization=authorization)
    try:
        # The announcement comes just before the listen.
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", exp.port), timeout=2).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        for _ in range(5):  # connection, handshake, first bcrypt, warm caches
            client.scrape()
        sock = client.conn.sock
        cpu0, _ = proc_cpu(exp.pid)
        t0 = time.monotonic()
        size = 0
        for _ in range(scrapes):
            _, size = client.scrape()
            if time.monotonic() - t0 > 300:
                raise RuntimeError("took over 300 s")
        cpu1, _ = proc_cpu(exp.pid)
        if client.conn.sock is not sock:
            raise RuntimeError("the connection was not kept alive")
        return {"mode": "tls+auth" if web else "plain", "scrapes": scrapes, "body_bytes": size,
                "cpu_ms_per_scrape": round((cpu1 - cpu0) * 1000 / scrapes, 2)}
    finally:
        client.close()
        exp.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--doc", default=os.path.join(here, "out", "docs", "large.xml"))
    ap.add_argument("--scrapes", type=int, default=100)
    ap.add_argument("--repeat", type=int, default=3)
    a = ap.parse_args()
    if not os.path.exists(a.doc):
        os.makedirs(os.path.dirname(a.doc), exist_ok=True)
        with open(a.doc, "wb") as out:
            subprocess.run(["xz", "-dc", "/work/shared/bench/large.xml.xz"], stdout=out, check=True)

    pki = Pki()
    workdir = tempfile.mkdtemp(prefix="corvane-tls-bench-")
    web = pki.write("web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                               "basic_auth_users:\n  prometheus: %s\n" % bcrypt_hash(10))
    figures = {"plain": [], "tls+auth": []}
    try:
        for _ in range(a.repeat):
            for w in (None, web):
                r = run(a.bin, a.doc, workdir, a.scrapes, w, pki)
                print(json.dumps(r), flush=True)
                figures[r["mode"]].append(r["cpu_ms_per_scrape"])
    finally:
        pki.tmp.cleanup()
        subprocess.run(["rm", "-rf", workdir], check=False)
    plain = statistics.median(figures["plain"])
    secure = statistics.median(figures["tls+auth"])
    print("# load: %s; median CPU per scrape: plain %.2f ms, TLS+auth %.2f ms: %+.1f %%"
          % (open("/proc/loadavg").read().split()[0], plain, secure, (secure / plain - 1) * 100))


if __name__ == "__main__":
    main()
