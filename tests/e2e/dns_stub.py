#!/usr/bin/env python3
"""A slow name server for the end-to-end tests: answers A queries for the names it is given after a delay, or never, on a loopback address."""

import argparse
import socket
import struct
import sys
import threading
import time


def question(packet):
    """The query's id, its first question's name (lower case), qtype and the question's bytes."""
    qid, flags, qd = struct.unpack(">HHH", packet[:6])
    pos, labels = 12, []
    while packet[pos]:
        n = packet[pos]
        labels.append(packet[pos + 1:pos + 1 + n].decode("ascii", "replace").lower())
        pos += 1 + n
    pos += 1
    qtype, = struct.unpack(">H", packet[pos:pos + 2])
    return qid, flags, ".".join(labels), qtype, packet[12:pos + 4]


def answer(qid, flags, q, qtype, addr):
    """A reply with the A record for `addr` (none for other types, or none known)."""
    rd = flags & 0x0100
    records = b""
    count = 0
    if qtype == 1 and addr:
        records = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 60, 4) + socket.inet_aton(addr)
        count = 1
    rcode = 0 if addr else 3
    return struct.pack(">HHHHHH", qid, 0x8000 | 0x0400 | rd | 0x0080 | rcode, 1, count, 0, 0) + q + records


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--bind", default="127.0.0.53")
    p.add_argument("--name", action="append", default=[], help="name=address")
    p.add_argument("--delay", type=float, default=0.0, help="seconds; negative: never answer")
    p.add_argument("--log", required=True)
    p.add_argument("--ready")
    p.add_argument("--lifetime", type=float, default=200.0)
    a = p.parse_args()
    names = dict(n.lower().split("=", 1) for n in a.name)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((a.bind, 53))
    s.settimeout(0.2)
    lock = threading.Lock()

    def log(text):
        with lock, open(a.log, "a") as f:
            f.write(text + "\n")

    def reply_later(data, peer, got):
        qid, flags, name, qtype, q = question(data)
        log("query %s %d %.3f" % (name, qtype, got))
        if a.delay < 0:
            return
        time.sleep(max(0.0, got + a.delay - time.monotonic()))
        s.sendto(answer(qid, flags, q, qtype, names.get(name)), peer)
        log("answered %s %d" % (name, qtype))

    if a.ready:
        with open(a.ready, "w") as f:
            f.write("ready\n")
    end = time.monotonic() + a.lifetime
    while time.monotonic() < end:
        try:
            data, peer = s.recvfrom(2048)
        except socket.timeout:
            continue
        threading.Thread(target=reply_later, args=(data, peer, time.monotonic()),
                         daemon=True).start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
