#!/usr/bin/env python3
"""A daytime (port 13) server for the end-to-end tests: answers each connection as the case asks and logs who was asked."""

import argparse
import datetime
import math
import os
import select
import socket
import struct
import sys
import threading
import time

MJD_EPOCH = datetime.date(1858, 11, 17)


def nist_line(when, health=0, advance=" 50.0"):
    """The daytime line a NIST server sends for the UTC time `when`."""
    mjd = (when.date() - MJD_EPOCH).days
    return "%05d %s 00 0 %d %s UTC(NIST) * " % (
        mjd, when.strftime("%y-%m-%d %H:%M:%S"), health, advance)


def at_next_second():
    """Sleep to just past the next whole second and return that second.

    The line carries whole seconds and the program sets the clock to that
    second less the advance; Wine accepts a new time only within 0.5 s of its
    own, so the line goes out right after the second it names begins.
    """
    t = time.time()
    time.sleep(math.ceil(t) - t + 0.01)
    return datetime.datetime.fromtimestamp(math.floor(time.time()),
                                           datetime.timezone.utc).replace(tzinfo=None)


def reply_for(mode):
    """The bytes sent for one connection; None means close without a word."""
    now = at_next_second()
    if mode in ("ok", "hold", "close"):
        line = nist_line(now)
    elif mode == "health1":
        line = nist_line(now, health=1)
    elif mode == "faroff":
        line = nist_line(now - datetime.timedelta(days=365))
    elif mode == "ahead":
        # A year on: far off, but after the day the program was built.
        line = nist_line(now + datetime.timedelta(days=365))
    elif mode == "y1999":
        # Its day number matches its date: only the build-day floor refuses it.
        line = nist_line(now.replace(year=1999, month=12, day=31))
    elif mode == "garbage":
        line = "no time here, just words"
    elif mode == "badtime":
        line = nist_line(now).replace(now.strftime("%H:%M:%S"), "25:61:61", 1)
    elif mode == "empty":
        return None
    else:
        raise ValueError("unknown mode " + mode)
    # Wine's WinINet takes the first line of a status-less reply as its status
    # line and drops it; NIST's leading line feed is what keeps the time.
    return ("\n" + line + "\n").encode("ascii")


# A line in pieces: this many bytes each, this long apart.
PIECE_BYTES = 9
PIECE_GAP_S = 0.3


def send_in_pieces(conn):
    """The line in small pieces with gaps, timed so that the last piece leaves
    just after the second the line names begins, as a slow path delivers it."""
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    line = ("\n" + nist_line(datetime.datetime(2000, 1, 1)) + "\n").encode("ascii")
    count = -(-len(line) // PIECE_BYTES)
    spread = (count - 1) * PIECE_GAP_S
    last = math.ceil(time.time() + spread + 0.05)
    when = datetime.datetime.fromtimestamp(last, datetime.timezone.utc).replace(tzinfo=None)
    data = ("\n" + nist_line(when) + "\n").encode("ascii")
    time.sleep(max(0.0, last + 0.01 - spread - time.time()))
    for k in range(count):
        if k:
            time.sleep(PIECE_GAP_S)
        conn.sendall(data[k * PIECE_BYTES:(k + 1) * PIECE_BYTES])
    return count


# A line one byte at a time, this long apart.
DRIP_GAP_S = 0.25


def send_dripping(conn):
    """The line a byte at a time, naming the second at which its on-time
    marker leaves, which is after the client's 10 s read has ended."""
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    template = "\n" + nist_line(datetime.datetime(2000, 1, 1)) + "\n"
    marker_at = time.time() + template.index("*") * DRIP_GAP_S
    when = datetime.datetime.fromtimestamp(marker_at, datetime.timezone.utc).replace(tzinfo=None)
    data = ("\n" + nist_line(when) + "\n").encode("ascii")
    for k in range(len(data)):
        if k:
            time.sleep(DRIP_GAP_S)
        conn.sendall(data[k:k + 1])
    return len(data)


# A whole line and then blanks that come late; half a line, or a whole one,
# and then a reset instead of a close.
TRAILING_MODES = ("trailing", "halfreset", "linereset")
TRAILING_GAP_S = 2.0


def send_with_trailer(conn, mode):
    """Sends the line as `mode` asks; returns what went out after it."""
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    data = reply_for("close")
    if mode == "halfreset":
        data = data[:24]  # the line feed and the line up to its seconds
    conn.sendall(data)
    if mode == "trailing":
        for _ in range(4):
            time.sleep(TRAILING_GAP_S)
            conn.sendall(b" ")
        return "then 4 blanks %.1f s apart" % TRAILING_GAP_S
    # Given time to be read, then reset: a close with the linger at zero.
    time.sleep(0.5)
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    return "%d bytes, then a reset" % len(data)


def wait_for_peer_close(conn, limit_s):
    """Say nothing until the client gives up; True when it closed its end."""
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        r, _, _ = select.select([conn], [], [], 0.05)
        if r:
            try:
                if not conn.recv(4096):
                    return True
            except OSError:
                return True
    return False


def read_request(conn, limit_s=3.0):
    """Read what the client sent (its GET) so that our close is not a reset."""
    conn.setblocking(False)
    data = b""
    end = time.monotonic() + limit_s
    while b"\r\n\r\n" not in data and time.monotonic() < end:
        r, _, _ = select.select([conn], [], [], 0.1)
        if r:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
    conn.setblocking(True)
    return data


class Fixture:
    def __init__(self, addrs, modes, log_path, release_path, hold_s, addr_modes=None):
        self.modes = modes
        self.addr_modes = addr_modes or {}  # a mode of its own for each of these addresses
        self.log_path = log_path
        self.release_path = release_path
        self.hold_s = hold_s
        self.count = 0
        self.lock = threading.Lock()
        self.socks = []
        for a in addrs:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((a, 13))
            s.listen(0 if modes == ["unanswered"] else 8)
            self.socks.append(s)

    def log(self, text):
        with self.lock:
            with open(self.log_path, "a") as f:
                f.write(text + "\n")

    def next_mode(self):
        with self.lock:
            i = self.count
            self.count += 1
        return i, self.modes[min(i, len(self.modes) - 1)]

    def serve(self, conn, local_addr):
        i, mode = self.next_mode()
        mode = self.addr_modes.get(local_addr, mode)
        # The time last, for cases that measure the gaps between queries.
        self.log("connect %d %s %s %.3f" % (i, local_addr, mode, time.time()))
        if mode in ("close", "silent", "pieces", "held", "drip") + TRAILING_MODES:
            return self.serve_plainly(conn, i, mode)
        try:
            read_request(conn)
            if mode == "hold":
                # Held until the test says so, so that a click can be queued
                # while the program waits for this answer.
                end = time.monotonic() + self.hold_s
                while not os.path.exists(self.release_path) and time.monotonic() < end:
                    time.sleep(0.05)
                self.log("released %d" % i)
            data = reply_for(mode)
            if data:
                conn.sendall(data)
            self.log("answered %d" % i)
        except OSError as e:
            self.log("error %d %s" % (i, e))
        finally:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()

    def reset_at_once(self, conn, local_addr):
        """Accepted, then reset at once, before a byte (a close with the linger
        at zero), as a refusing middlebox or a full server does: here, on the
        accepting thread before anything else, so that the reset comes as
        close behind the handshake as it can."""
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
        i, _ = self.next_mode()
        self.log("connect %d %s acceptreset %.3f" % (i, local_addr, time.time()))

    def serve_plainly(self, conn, i, mode):
        """As real daytime servers do: never read what the client sent, just
        close after the line. A client that sent anything gets a reset."""
        try:
            if mode == "close":
                conn.sendall(reply_for(mode))
                self.log("answered %d" % i)
            elif mode == "held":
                # Held until the test says so, then as "close"; the time of
                # the answer is logged so that a test can place it.
                end = time.monotonic() + self.hold_s
                while not os.path.exists(self.release_path) and time.monotonic() < end:
                    time.sleep(0.02)
                self.log("released %d" % i)
                conn.sendall(reply_for("close"))
                self.log("answered %d at %.3f" % (i, time.time()))
            elif mode == "pieces":
                self.log("answered %d in %d pieces" % (i, send_in_pieces(conn)))
            elif mode == "drip":
                self.log("answered %d in %d bytes" % (i, send_dripping(conn)))
            elif mode in TRAILING_MODES:
                self.log("answered %d %s" % (i, send_with_trailer(conn, mode)))
            else:
                t0 = time.monotonic()
                closed = wait_for_peer_close(conn, self.hold_s)
                self.log("%s %d %.2f" % ("peer-closed" if closed else "gave-up", i,
                                         time.monotonic() - t0))
        except OSError as e:
            self.log("error %d %s" % (i, e))
        finally:
            conn.close()

    def run_unanswered(self, lifetime_s):
        """Listening, but never accepting, with the queue already full: a
        client's connect is never answered and can only time out."""
        fillers = []
        for s in self.socks:
            for _ in range(4):
                c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                c.setblocking(False)
                c.connect_ex(s.getsockname())
                fillers.append(c)
        time.sleep(lifetime_s)

    def run(self, max_conn, lifetime_s):
        end = time.monotonic() + lifetime_s
        served = 0
        threads = []
        while served < max_conn and time.monotonic() < end:
            r, _, _ = select.select(self.socks, [], [], 0.2)
            for s in r:
                conn, _ = s.accept()
                local = s.getsockname()[0]
                if self.addr_modes.get(local) == "acceptreset":
                    self.reset_at_once(conn, local)
                    served += 1
                    continue
                t = threading.Thread(target=self.serve,
                                     args=(conn, s.getsockname()[0]), daemon=True)
                t.start()
                threads.append(t)
                served += 1
        for t in threads:
            t.join(max(0.0, end - time.monotonic()))


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--addr", action="append", required=True)
    p.add_argument("--modes", default="ok",
                   help="comma list, one per connection; the last repeats")
    p.add_argument("--log", required=True)
    p.add_argument("--release", default="/nonexistent")
    p.add_argument("--hold", type=float, default=30.0)
    p.add_argument("--max-conn", type=int, default=8)
    p.add_argument("--lifetime", type=float, default=100.0)
    p.add_argument("--ready", help="file written once listening")
    p.add_argument("--addr-mode", action="append", default=[],
                   help="ADDR=MODE: every connection to ADDR in that mode")
    a = p.parse_args()
    fx = Fixture(a.addr, a.modes.split(","), a.log, a.release, a.hold,
                 dict(m.split("=", 1) for m in a.addr_mode))
    if a.ready:
        with open(a.ready, "w") as f:
            f.write("ready\n")
    if fx.modes == ["unanswered"]:
        fx.run_unanswered(a.lifetime)
    else:
        fx.run(a.max_conn, a.lifetime)
    return 0


if __name__ == "__main__":
    sys.exit(main())
