"""Sends alert messages to the exporter's alert socket as the agent would: one connection each,
connected without blocking, one message, closed. Run as the account under test (runuser -u).

usage: alert_sender.py SOCKET COUNT FILE
Sends COUNT messages, each the whole of FILE (the last one is sent again and again); prints how
many were sent and how many the full backlog refused. A message whose connection the exporter
closed before it was written (it refuses the sender's account on sight) counts as sent."""

import errno
import socket
import sys


def main():
    path, count, source = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(source, "rb") as f:
        message = f.read()
    sent = refused = 0
    for _ in range(count):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        s.setblocking(False)
        try:
            s.connect(path)
            try:
                s.send(message)
            except (BrokenPipeError, ConnectionResetError):
                pass
            sent += 1
        except OSError as e:
            if e.errno not in (errno.EAGAIN, errno.ECONNREFUSED):
                raise
            refused += 1
        finally:
            s.close()
    print("sent=%d refused=%d" % (sent, refused))


if __name__ == "__main__":
    main()
