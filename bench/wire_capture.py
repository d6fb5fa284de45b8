"""The NTP exchanges on one interface, as the kernel stamped them: the accuracy
bench's view of the wire, apart from anything the program itself reports.

A packet socket on the client's side of the path takes every UDP datagram to
or from port 123 with the kernel's receive stamp (SO_TIMESTAMPNS, the same
clock a capture tool would use). Each reply is paired with the request whose
transmit stamp it echoes; the exchange's offset is then worked out from the
capture times (T1, T4) and the server's own stamps (T2, T3), as a client that
stamps on the wire would.
"""

import socket
import struct
import threading

ETH_P_ALL = 0x0003
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)
PACKET_OUTGOING = 4
NTP_PORT = 123
NTP_EPOCH_UNIX = 2208988800  # seconds from 1900 to 1970
UNIX_FROM_1601_100NS = 116444736000000000


def ntp_to_unix_ns(stamp):
    """A 64-bit NTP stamp (era 0) in ns since 1970."""
    seconds, fraction = stamp >> 32, stamp & 0xFFFFFFFF
    return (seconds - NTP_EPOCH_UNIX) * 1000000000 + (fraction * 1000000000 + (1 << 31) >> 32)


def udp_of_ipv4(frame, offset):
    """(src port, dst port, payload) of an IPv4 UDP datagram at `offset`, else None."""
    if len(frame) < offset + 20 or frame[offset] >> 4 != 4 or frame[offset + 9] != 17:
        return None
    ihl = (frame[offset] & 0x0F) * 4
    u = offset + ihl
    if len(frame) < u + 8:
        return None
    sport, dport, length = struct.unpack("!HHH", frame[u:u + 6])
    return sport, dport, frame[u + 8:u + length]


class Capture:
    """Packets to and from port 123 on `ifname`, each with the kernel's stamp in ns since 1970."""

    def __init__(self, ifname):
        self.ifname = ifname
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.sock.bind((ifname, 0))
        self.sock.settimeout(0.2)
        self.packets = []  # (stamp ns, src port, dst port, payload)
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            try:
                frame, anc, _, addr = self.sock.recvmsg(65535, socket.CMSG_SPACE(16))
            except socket.timeout:
                continue
            except OSError:
                return
            # Loopback shows each datagram twice, going out and coming in:
            # the outgoing copy is the one stamped as it was sent.
            if self.ifname == "lo" and addr[2] != PACKET_OUTGOING:
                continue
            stamp = None
            for level, kind, data in anc:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    sec, nsec = struct.unpack("qq", data[:16])
                    stamp = sec * 1000000000 + nsec
            if stamp is None:
                continue
            # Ethernet on a tap, and loopback's own zeroed Ethernet header too.
            if len(frame) < 14 or struct.unpack("!H", frame[12:14])[0] != 0x0800:
                continue
            udp = udp_of_ipv4(frame, 14)
            if udp and NTP_PORT in udp[:2] and len(udp[2]) >= 48:
                self.packets.append((stamp, udp[0], udp[1], bytes(udp[2])))

    def stop(self):
        self.running = False
        self.thread.join(2)
        self.sock.close()

    def exchanges(self):
        """Every answered request: dicts of t1, t2, t3, t4 (ns since 1970) and the wire's offset and delay."""
        sent = {}
        out = []
        for stamp, sport, dport, payload in self.packets:
            mode = payload[0] & 0x07
            if dport == NTP_PORT and mode == 3:
                sent[payload[40:48]] = stamp
            elif sport == NTP_PORT and mode == 4 and payload[24:32] in sent:
                t1 = sent.pop(payload[24:32])
                t2 = ntp_to_unix_ns(struct.unpack("!Q", payload[32:40])[0])
                t3 = ntp_to_unix_ns(struct.unpack("!Q", payload[40:48])[0])
                t4 = stamp
                out.append({"t1": t1, "t2": t2, "t3": t3, "t4": t4,
                            "offset_ns": ((t2 - t1) + (t3 - t4)) / 2.0,
                            "delay_ns": (t4 - t1) - (t3 - t2)})
        return out


def set_errors_on_the_wire(exchanges, sets):
    """For each set (record, clock at the call; both 100 ns since 1601), its error
    against the wire: the record less the clock at the call plus the offset of
    the last exchange answered before it, in µs. None where no exchange came
    before the set."""
    errors = []
    for record, at in sets:
        at_ns = (at - UNIX_FROM_1601_100NS) * 100
        before = [e for e in exchanges if e["t4"] <= at_ns]
        if not before:
            errors.append(None)
            continue
        offset_ns = before[-1]["offset_ns"]
        errors.append(((record - at) * 100 - offset_ns) / 1000.0)
    return errors


def stamps_against_the_wire(exchanges, stamps):
    """For each traced exchange (the precise clock before and after the request's
    send, the reply's stamp and the clock at the set; 100 ns since 1601), how far
    the program's stamps are from the capture's of the last exchange answered
    before that set, in µs (positive: the program's stamp is later): a dict of
    lists "before", "after", "middle" (against the request on the wire) and
    "reply" (against the reply on the wire)."""
    out = {"before": [], "after": [], "middle": [], "reply": []}
    for before, after, seen, at in stamps:
        at_ns = (at - UNIX_FROM_1601_100NS) * 100
        answered = [e for e in exchanges if e["t4"] <= at_ns]
        if not answered:
            continue
        e = answered[-1]
        ns = lambda v: (v - UNIX_FROM_1601_100NS) * 100  # noqa: E731
        out["before"].append((ns(before) - e["t1"]) / 1000.0)
        out["after"].append((ns(after) - e["t1"]) / 1000.0)
        out["middle"].append((ns(before + (after - before) // 2) - e["t1"]) / 1000.0)
        out["reply"].append((ns(seen) - e["t4"]) / 1000.0)
    return out
