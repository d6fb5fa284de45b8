#!/usr/bin/env python3
"""A daytime (port 13) server for the bench and the soak: it writes its line the moment it accepts, then closes.

The line names the coming whole second and states, as the server's advance,
the time left until it begins, so the clock is set to the true time without
waiting for a second's start; Wine takes a new time only within 0.5 s of its
own. A client that sent a request (an HTTP one) has it read before the close,
so the close is never a reset; a client that sends nothing waits for nothing.
With --close-at-once it closes right after the line, as real servers do.
"""

import argparse
import datetime
import math
import socket
import sys
import threading
import time

MJD_EPOCH = datetime.date(1858, 11, 17)


def line_for_now():
    now = time.time()
    second = math.ceil(now)
    advance_ms = (second - now) * 1000.0
    if advance_ms > 999.9:  # right on a second: name the next one
        second += 1
        advance_ms -= 1000.0
    when = datetime.datetime.fromtimestamp(second, datetime.timezone.utc).replace(tzinfo=None)
    mjd = (when.date() - MJD_EPOCH).days
    # Leading line feed: an HTTP client takes the first line as its status.
    return ("\n%05d %s 00 0 0 %5.1f UTC(NIST) * \n" % (
        mjd, when.strftime("%y-%m-%d %H:%M:%S"), advance_ms)).encode("ascii")


def serve(conn, counter, lock, at_once):
    try:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        t0 = time.time()
        conn.sendall(line_for_now())
        if time.time() - t0 > 0.2:  # Wine would refuse a time this stale
            print("daytime_server: the line took %.3f s to go out" % (time.time() - t0),
                  file=sys.stderr, flush=True)
        if at_once:  # as real daytime servers do: write, close, never read
            return
        conn.shutdown(socket.SHUT_WR)
        # Whatever the client sent is read before the close, until it closes.
        conn.settimeout(10)
        while conn.recv(4096):
            pass
    except OSError:
        pass
    finally:
        conn.close()
        with lock:
            counter[0] += 1


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--addr", action="append", required=True)
    p.add_argument("--ready", help="file written once listening")
    p.add_argument("--close-at-once", action="store_true",
                   help="close right after the line, without reading what the client sent")
    a = p.parse_args()
    socks = []
    for addr in a.addr:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((addr, 13))
        s.listen(64)
        socks.append(s)
    counter, lock = [0], threading.Lock()

    def accept_loop(s):
        while True:
            conn, _ = s.accept()
            threading.Thread(target=serve, args=(conn, counter, lock, a.close_at_once), daemon=True).start()

    for s in socks:
        threading.Thread(target=accept_loop, args=(s,), daemon=True).start()
    if a.ready:
        with open(a.ready, "w") as f:
            f.write("ready\n")
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main())
