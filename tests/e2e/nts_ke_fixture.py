#!/usr/bin/env python3
"""An NTS key exchange server for the end-to-end tests that does what a real one never does: answers each connection as the case's mode says."""

import argparse
import socket
import ssl
import struct
import threading
import time


def record(kind, body=b"", critical=True):
    return struct.pack("!HH", (0x8000 if critical else 0) | kind, len(body)) + body


PROTO = record(1, struct.pack("!H", 0))
AEAD = record(4, struct.pack("!H", 15))
COOKIE = record(5, b"c" * 100, critical=False)
END = record(0)

RESPONSES = {
    "error": PROTO + record(2, struct.pack("!H", 1)) + END,
    "warning": PROTO + AEAD + COOKIE + record(3, struct.pack("!H", 7)) + END,
    "partial": PROTO + AEAD + COOKIE,
    "nocookie": PROTO + AEAD + END,
}


def serve(conn, mode, cert, key, lifetime):
    try:
        if mode == "drop":  # cut off in the middle of the handshake
            conn.recv(100)
            return
        if mode == "stall":  # takes the connection, never answers
            time.sleep(lifetime)
            return
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        if mode == "tls12":
            ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        else:
            ctx.minimum_version = ssl.TLSVersion.TLSv1_3
        if mode != "noalpn":
            ctx.set_alpn_protocols(["ntske/1"])
        tls = ctx.wrap_socket(conn, server_side=True)
        request = b""
        while not request.endswith(END):
            piece = tls.recv(100)
            if not piece:
                return
            request += piece
        if mode == "tls_stall":  # the handshake done, the records never answered
            time.sleep(lifetime)
            return
        tls.sendall(RESPONSES[mode])
        tls.unwrap()
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--addr", required=True)
    p.add_argument("--mode", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--ready", required=True)
    p.add_argument("--lifetime", type=float, default=110)
    a = p.parse_args()
    if a.mode not in RESPONSES and a.mode not in ("drop", "stall", "tls12", "noalpn", "tls_stall"):
        raise SystemExit("unknown mode " + a.mode)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((a.addr, 4460))
    srv.listen(8)
    srv.settimeout(1)
    open(a.ready, "w").close()
    end = time.monotonic() + a.lifetime
    while time.monotonic() < end:
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            continue
        threading.Thread(target=serve, args=(conn, a.mode, a.cert, a.key, a.lifetime),
                         daemon=True).start()


if __name__ == "__main__":
    main()
