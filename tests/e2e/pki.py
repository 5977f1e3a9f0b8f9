"""Certificates for the TLS end-to-end tests, made by the openssl command, and a password hash."""

import os
import subprocess
import tempfile

# bcrypt (cost 4, kept low so the tests stay quick) of the password "secret".
SECRET_HASH = "$2b$04$F/6cdF4vH9qUWgf1j9J05e5usU6eHG/46eL8Xa.yB7TdfckH.BM2i"


class Pki:
    """A CA, server certificates for 127.0.0.1 and a client certificate, in a temporary directory."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="corvane-tls-")
        self.dir = self.tmp.name
        self.ca("ca")
        self.issue("server", "IP:127.0.0.1", 2)
        self.issue("renewed", "IP:127.0.0.1", 3)
        self.issue("client", "DNS:prometheus.example", 10)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run(self, *args):
        subprocess.run(["openssl", *args], cwd=self.dir, check=True, timeout=60,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    NEW_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]

    def ca(self, name):
        self.run("req", "-x509", *self.NEW_KEY, "-keyout", name + ".key", "-out", name + ".crt",
                 "-days", "2", "-subj", "/CN=" + name)

    def issue(self, name, san, serial):
        with open(self.path(name + ".ext"), "w") as f:
            f.write("subjectAltName=%s\n" % san)
        self.run("req", *self.NEW_KEY, "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name)
        self.run("x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                 "-set_serial", str(serial), "-days", "2", "-extfile", name + ".ext", "-out", name + ".crt")

    def write(self, name, text):
        """Replaces a file in one step, as certificate tools do."""
        with open(self.path(name + ".new"), "w") as f:
            f.write(text)
        os.replace(self.path(name + ".new"), self.path(name))
        return self.path(name)

    def copy(self, source, target):
        with open(self.path(source)) as f:
            self.write(target, f.read())
