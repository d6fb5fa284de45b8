#!/usr/bin/env python3
"""An NTP (UDP 123) server for the end-to-end tests that does what a real one never does: answers each request as the case's mode says and logs every request."""

import argparse
import os
import socket
import struct
import sys
import time

NTP_EPOCH = 2208988800  # 1900-01-01 to 1970-01-01, in seconds


def stamp(t):
    """A Unix time as a 64-bit NTP timestamp (this era)."""
    seconds = int(t // 1) + NTP_EPOCH
    fraction = int((t % 1) * 2 ** 32)
    return (seconds & 0xFFFFFFFF) << 32 | fraction


def packet(originate, receive, transmit, leap=0, version=4, mode=4, stratum=1, refid=b"NIST",
           root_delay=0, root_dispersion=0x0010):
    return struct.pack("!BBbbII4sQQQQ", leap << 6 | version << 3 | mode, stratum, 6, -20,
                       root_delay, root_dispersion, refid, receive, originate, receive, transmit)


def replies(mode, request, received):
    """(delay in s, bytes, from the other port) for one request; [] for silence."""
    if len(request) < 48:
        return []
    originate = struct.unpack("!Q", request[40:48])[0]
    now = time.time()

    def good(offset=0.0, **kw):
        return packet(originate, stamp(received + offset), stamp(now + offset), **kw)

    if mode == "ok":
        return [(0, good(), False)]
    if mode.startswith("offset:"):  # the server's clock this many seconds ahead
        return [(0, good(float(mode[7:])), False)]
    if mode == "symmetric":
        # The reply says the request took 0.3 s to come and the answer 0.3 s
        # to go back, and that the server's clock is 0.3 s behind ours: both
        # stamps read our time of receipt less 0.3 s plus 0.3 s, and the
        # answer goes 0.6 s after the request came.
        t = stamp(received)
        return [(0.6, packet(originate, t, t), False)]
    if mode.startswith("late:"):
        # A path this many seconds round, half each way, the server's clock
        # right: it stamps what its clock read when the request came in
        # (half the trip after it left) and answers the whole trip later.
        trip = float(mode[5:])
        t = stamp(received + trip / 2)
        return [(trip, packet(originate, t, t), False)]
    if mode == "wrong_originate":
        return [(0, packet(originate ^ 1, stamp(received), stamp(now)), False)]
    if mode == "zero_transmit":
        return [(0, packet(originate, stamp(received), 0), False)]
    if mode == "mode3":
        return [(0, good(mode=3), False)]
    if mode == "short":
        return [(0, good()[:47], False)]
    if mode == "leap3":
        return [(0, good(leap=3), False)]
    if mode == "stratum16":
        return [(0, good(stratum=16), False)]
    if mode in ("deny", "rstr", "rate"):
        return [(0, good(leap=3, stratum=0, refid=mode.upper().encode()), False)]
    if mode == "other_port":
        return [(0, good(), True)]
    if mode == "silent":
        return []
    raise ValueError("unknown mode " + mode)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--addr", required=True)
    p.add_argument("--mode", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--ready", required=True)
    p.add_argument("--lifetime", type=float, default=110)
    a = p.parse_args()
    replies(a.mode, bytes(48), time.time())  # an unknown mode fails here
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((a.addr, 123))
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind((a.addr, 124))
    open(a.ready, "w").close()
    end = time.monotonic() + a.lifetime
    pending = []  # (due, bytes, to, from the other port)
    with open(a.log, "a", buffering=1) as log:
        while time.monotonic() < end:
            wait = min([d for d, _, _, _ in pending] + [end]) - time.monotonic()
            sock.settimeout(max(0.001, wait))
            try:
                request, peer = sock.recvfrom(512)
                received = time.time()
                log.write("request %.3f %s %d %d\n" % (time.monotonic(), peer[0], peer[1], len(request)))
                for delay, data, elsewhere in replies(a.mode, request, received):
                    pending.append((time.monotonic() + delay, data, peer, elsewhere))
            except socket.timeout:
                pass
            due = [x for x in pending if x[0] <= time.monotonic()]
            pending = [x for x in pending if x[0] > time.monotonic()]
            for _, data, peer, elsewhere in due:
                (other if elsewhere else sock).sendto(data, peer)
                log.write("reply %s %d%s\n" % (peer[0], len(data), " from-124" if elsewhere else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
