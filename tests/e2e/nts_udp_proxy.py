#!/usr/bin/env python3
"""A UDP proxy between the NTS client and chrony's NTP that does what a network attacker would: forges a tag, replays a reply, or sends a NAK, as the case's mode says; or that is a slow path ("lateMS": a round trip of MS milliseconds more, half of it each way). Logs each request it sees, with its arrival time."""

import argparse
import os
import re
import select
import socket
import struct
import time


def fields(packet):
    """(type, offset, length) of each extension field after the 48-byte header."""
    out, at = [], 48
    while at + 4 <= len(packet):
        kind, length = struct.unpack("!HH", packet[at:at + 4])
        if length < 4 or at + length > len(packet):
            break
        out.append((kind, at, length))
        at += length
    return out


def unique_id(packet):
    for kind, at, length in fields(packet):
        if kind == 0x0104:
            return packet[at + 4:at + length]
    return b""


def nak(request, uid):
    """A Kiss-o'-Death NTSN for `request`, echoing `uid`."""
    head = struct.pack("!BBbbII4sQQQQ", 3 << 6 | 4 << 3 | 4, 0, 4, -20, 0, 0, b"NTSN", 0,
                       struct.unpack("!Q", request[40:48])[0], 0, 0)
    return head + struct.pack("!HH", 0x0104, 4 + len(uid)) + uid


def forge(reply):
    """The reply with the first byte of its authenticator's tag flipped."""
    for kind, at, length in fields(reply):
        if kind == 0x0404:
            nonce_len = struct.unpack("!H", reply[at + 4:at + 6])[0]
            tag = at + 8 + (nonce_len + 3) // 4 * 4
            return reply[:tag] + bytes([reply[tag] ^ 1]) + reply[tag + 1:]
    return reply


def slow_path(front, back, hold, log, end):
    """Every datagram, either way, held back `hold` seconds."""
    held = []  # (when due, the socket it goes out of, bytes, to whom)
    client = None
    count = 0
    while time.monotonic() < end:
        now = time.monotonic()
        while held and held[0][0] <= now:
            _, sock, data, to = held.pop(0)
            if to is None:
                sock.send(data)
            else:
                sock.sendto(data, to)
        wait = max(0.001, min(1.0, held[0][0] - now)) if held else 1.0
        ready, _, _ = select.select([front, back], [], [], wait)
        now = time.monotonic()
        if front in ready:
            request, client = front.recvfrom(4096)
            count += 1
            log.write("request %d %d %s %.6f\n" % (count, len(request),
                                                   unique_id(request).hex() or "-", now))
            held.append((now + hold, back, request, None))
        if back in ready:
            try:
                reply = back.recv(4096)
            except OSError:
                continue
            if client is not None:
                held.append((now + hold, front, reply, client))
        held.sort(key=lambda h: h[0])


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--addr", required=True)
    p.add_argument("--server", required=True)
    p.add_argument("--mode", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--ready", required=True)
    p.add_argument("--lifetime", type=float, default=110)
    a = p.parse_args()
    late = re.match(r"late(\d+)$", a.mode)
    if not late and a.mode not in ("forge", "replay", "nak", "nak_always", "forged_nak", "drop8",
                                   "pass"):
        p.error("unknown mode %r" % a.mode)
    front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    front.bind((a.addr, 123))
    back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    back.connect((a.server, 123))
    back.settimeout(2)
    open(a.ready, "w").close()
    log = open(a.log, "a", buffering=1)
    if late:
        return slow_path(front, back, int(late.group(1)) / 2000.0, log, time.monotonic() + a.lifetime)
    first_reply = None
    count = 0
    front.settimeout(1)
    end = time.monotonic() + a.lifetime
    while time.monotonic() < end:
        try:
            request, client = front.recvfrom(4096)
        except socket.timeout:
            continue
        count += 1
        uid = unique_id(request)
        log.write("request %d %d %s %.6f\n" % (count, len(request), uid.hex() or "-",
                                               time.monotonic()))
        if a.mode == "nak_always" or (a.mode == "nak" and count == 1):
            front.sendto(nak(request, uid), client)
            continue
        if a.mode == "forged_nak":
            front.sendto(nak(request, os.urandom(len(uid))), client)
        if a.mode == "drop8" and count <= 8:  # every cookie of one key exchange lost
            continue
        if a.mode == "replay" and first_reply is not None:
            front.sendto(first_reply, client)
            continue
        back.send(request)
        try:
            reply = back.recv(4096)
        except socket.timeout:
            continue
        if first_reply is None:
            first_reply = reply
        front.sendto(forge(reply) if a.mode == "forge" else reply, client)


if __name__ == "__main__":
    main()
