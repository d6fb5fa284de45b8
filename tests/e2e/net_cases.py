"""End-to-end cases for networks that are slow or unkind: a name server that
answers late or never, a dead first address, bytes after the line, a reset."""

import os
import socket
import subprocess
import sys
import time

import run_case as rc
from run_case import OK, SYNCING, ADDR1, ADDR2

HERE = os.path.dirname(os.path.abspath(__file__))
DNS_STUB = os.path.join(HERE, "dns_stub.py")
DNS_ADDR = "127.0.0.53"
ABORTED = "Synchronization aborted."


def write_hosts(sb, text):
    """Rewrites the bind-mounted hosts file in place (same inode)."""
    with open(os.path.join(sb.dir, "hosts"), "w") as f:
        f.write(text)


def slow_resolver(sb, delay):
    """The server names only from a name server that answers after `delay` s (None: never)."""
    write_hosts(sb, "127.0.0.1 localhost\n")
    resolv = os.path.join(sb.dir, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver %s\noptions timeout:30 attempts:1\n" % DNS_ADDR)
    subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
    ready = os.path.join(sb.dir, "dns.ready")
    p = subprocess.Popen([sys.executable, DNS_STUB, "--bind", DNS_ADDR,
                          "--name", "%s=%s" % (sb.a.server1, ADDR1),
                          "--delay", str(-1 if delay is None else delay),
                          "--log", os.path.join(sb.dir, "dns.log"), "--ready", ready,
                          "--lifetime", str(sb.a.deadline + 10)], stdout=subprocess.DEVNULL)
    sb.started(p, ready, "the name server")


def dns_queries(sb):
    try:
        with open(os.path.join(sb.dir, "dns.log")) as f:
            return [l for l in f.read().splitlines() if l.startswith("query")]
    except FileNotFoundError:
        return []


def stop_during_lookup(sb):
    """Starts a run, lets it sit in the lookup, then Stop; the ms Stop took (-1: none)."""
    asked = len(dns_queries(sb))
    sb.drv("click", "Command1")
    sb.drv("wait-text", "Label1", SYNCING, 10, timeout=40)
    end = time.monotonic() + 5
    while len(dns_queries(sb)) <= asked and time.monotonic() < end:
        time.sleep(0.05)
    time.sleep(0.3)
    code, out = sb.drv("click-until", "Command2", "Label1", ABORTED, 10, timeout=40)
    first = out.split("\n")[0]
    return int(first) if code == 0 and first.isdigit() else -1


def resolver(delay, outcome, limit_s):
    def case(sb):
        slow_resolver(sb, delay)
        sb.start_fixture(["close"], max_conn=4)
        app, _ = sb.start_ready()
        n = sb.a.count or 2
        stops = [stop_during_lookup(sb) for _ in range(n)]
        within = sum(1 for ms in stops if 0 <= ms < 1000)
        rc.log("  Stop during the lookup: %d of %d within a second; ms %s" % (
            within, n, " ".join(map(str, stops))))
        sb.check(within == n, "every Stop in the lookup acted within a second")
        sb.check(len(dns_queries(sb)) >= n, "each run asked the name server")
        sb.check(sb.connections() == [], "no stopped run reached the server")

        # The stopped runs counted as queries to the server: past NIST's 4 s,
        # so that the run left alone times the lookup and not that wait.
        time.sleep(4.5)
        started = time.monotonic()
        ended = sb.drv("click", "Command1")[0] == 0 and sb.wait_text("Label1", outcome, 30)
        took = time.monotonic() - started
        rc.log("  left alone, the run %s after %.1f s" % ("ended" if ended else "had not ended",
                                                           took))
        sb.check(ended and took < limit_s, "the run ends within %.0f s (%.1f s)" % (limit_s, took))

        # Closed during a lookup, the process ends at once, and its mutex
        # with it: a start right after finds no copy running.
        sb.drv("click", "Command1")
        sb.drv("wait-text", "Label1", SYNCING, 10, timeout=40)
        time.sleep(1)
        closed = time.monotonic()
        sb.check(sb.drv("close")[0] == 0, "window closed during the lookup")
        gone = sb.ended(app, 20)
        took = time.monotonic() - closed
        rc.log("  closed during the lookup, the process ended after %.1f s" % took)
        sb.check(gone and took < 3, "the process ends at once after the close (%.1f s)" % took)
        status = sb.settings().get("Data\\Status", "")
        sb.check(status.startswith(ABORTED[:-1] + " at "), "aborted status stored: %r" % status)
        p, _ = sb.start_ready(status)
        sb.check(p.poll() is None, "a start right after the close runs")
    return case


def black_holed_first(sb):
    """The first address never answers the connect, the second serves: the run succeeds."""
    write_hosts(sb, "127.0.0.1 localhost %s\n%s %s\n" % (sb.a.server1, ADDR1, sb.a.server1))
    hole = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    hole.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    hole.bind(("127.0.0.1", 13))
    hole.listen(0)
    fillers = []
    for _ in range(4):  # the queue full, so that further connects hang
        c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        c.setblocking(False)
        c.connect_ex(("127.0.0.1", 13))
        fillers.append(c)
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.settimeout(1.0)
    try:
        probe.connect(("127.0.0.1", 13))
        holed = False
    except OSError:
        holed = True
    probe.close()
    sb.check(holed, "a connect to the first address hangs")
    sb.start_fixture(["close"], addrs=(ADDR1,))
    sb.start_ready()
    started = time.monotonic()
    ok = sb.drv("click", "Command1")[0] == 0 and sb.wait_text("Label1", OK, 30)
    took = time.monotonic() - started
    rc.log("  with the first address black-holed, the run %s after %.1f s" % (
        "succeeded" if ok else "failed", took))
    conns = sb.connections()
    sb.check(len(conns) == 1 and conns[0][2] == ADDR1, "the second address served: %s" % conns)
    # The first address had its turn before the second was tried beside it.
    sb.check(1.5 <= took < 10, "the second address was tried after the first's share (%.1f s)"
             % took)
    sb.stamp_near("after", sb.text("Label5"), rc.datetime.datetime.now(), 60)
    hole.close()
    for c in fillers:
        c.close()


# An address of the first server's name that accepts and resets at once.
RESETTING = "127.0.0.7"
RESET_RUNS = 3


def reset_at_accept(good_after):
    """A server that accepts and resets before a byte fails its address: with
    a good address after it on the name, the run goes on to that one at
    once; alone, the run ends at once with the cut line's "Time error!",
    never after the connect's 10 s with "Cannot find host!"."""
    def case(sb):
        name = sb.a.server1
        lines = ["127.0.0.1 localhost", "%s %s" % (RESETTING, name)]
        if good_after:
            lines.append("%s %s" % (ADDR1, name))
        lines.append("%s %s" % (ADDR2, sb.a.server2))
        write_hosts(sb, "\n".join(lines) + "\n")
        sb.start_fixture(["close"], addrs=(RESETTING, ADDR1, ADDR2),
                         addr_modes={RESETTING: "acceptreset"})
        sb.start_ready()
        outcome = OK if good_after else "Time error!"
        took = []
        for run in range(RESET_RUNS):
            if run:
                time.sleep(4.5)  # past NIST's 4 s for every address
            started = time.monotonic()
            ended = sb.drv("click", "Command1")[0] == 0 and sb.wait_text("Label1", outcome, 30)
            took.append(time.monotonic() - started)
            if not ended:
                break
        rc.log("  runs took %s s" % " ".join("%.1f" % t for t in took))
        # The driver's own calls take a good part of a second under Wine.
        sb.check(len(took) == RESET_RUNS and max(took) < 4,
                 "each of %d runs ends with %r within 4 s" % (RESET_RUNS, outcome))
        conns = sb.connections()
        asked = [c[2] for c in conns]
        want = [RESETTING, ADDR1] * RESET_RUNS if good_after else [RESETTING] * RESET_RUNS
        sb.check(asked == want, "the addresses asked, in order: %s" % asked)
        if good_after and len(conns) == len(want):
            # The good address is asked as soon as the other has reset, not
            # after the 2 s the first address has alone.
            gaps = [float(conns[i + 1][4]) - float(conns[i][4]) for i in range(0, len(conns), 2)]
            rc.log("  from the reset address to the good one: %s s" % " ".join("%.3f" % g for g in gaps))
            sb.check(max(gaps) < 1.0, "the good address is asked at once after the reset")
        if not good_after:
            sb.check(sb.text("Label4") == "" and sb.text("Label5") == "", "before and after stay empty")
        sb.drv("tray", 515)
        sb.wait_state("visible", "1", 10)
        sb.screenshot("reset-at-accept%s.png" % ("-then-good" if good_after else ""))
    return case


def trailing_reply(mode, outcome, what):
    def case(sb):
        sb.start_fixture([mode])
        sb.start_ready()
        sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
        sb.wait_text("Label1", outcome, 30)
        answered = [e for e in sb.fixture_events() if e[0] == "answered"]
        sb.check(len(answered) == 1, "%s: %s" % (what, answered))
        if outcome != OK:
            sb.check(sb.text("Label4") == "" and sb.text("Label5") == "",
                     "before and after stay empty")
    return case


def marker_too_late(sb):
    """A byte every 250 ms: the line's on-time marker would come after the
    10 s read, and a line without it is cut off, whatever it holds before."""
    sb.start_fixture(["drip"])
    sb.start_ready()
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.wait_text("Label1", "Time error!", 30)
    sb.check(sb.text("Label4") == "" and sb.text("Label5") == "", "before and after stay empty")


def mapped_libraries(pid):
    """The lower-cased file names of the DLLs mapped into the process."""
    names = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            fields = line.split(None, 5)
            if len(fields) == 6 and fields[5].strip().lower().endswith(".dll"):
                names.add(os.path.basename(fields[5].strip()).lower())
    return names


def winsock_only_when_used(sb):
    """The idle program has no Winsock in it; the first run loads it."""
    sb.start_fixture(["ok"])
    p, _ = sb.start_ready()
    pid = rc.wine_pid(p, sb.a.exe)
    time.sleep(3)
    idle = mapped_libraries(pid)
    rc.log("  idle: %s" % " ".join(sorted(idle)))
    # (Wine's own user32 and gdi32 import ucrtbase, which ws2_32 also
    # imports: that one is in every window's process.)
    sb.check("ws2_32.dll" not in idle, "the idle program has not loaded ws2_32.dll")
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.wait_text("Label1", OK, 40)
    after = mapped_libraries(pid)
    rc.log("  loaded by the run: %s" % " ".join(sorted(after - idle)))
    sb.check("ws2_32.dll" in after, "the run loaded ws2_32.dll")
    # Loaded once, it serves the next run as well.
    time.sleep(4.5)
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked again")
    sb.wait_text("Label1", OK, 40)
    sb.check(len(sb.connections()) == 2, "two runs, two connections: %s" % sb.connections())


def winsock_missing(sb):
    """Without a Winsock to load, a run fails as one that cannot start it, and the program lives on."""
    overrides = "HKCU\\Software\\Wine\\AppDefaults\\%s\\DllOverrides" % os.path.basename(sb.a.exe)
    sb.wine("reg", "add", overrides, "/v", "ws2_32", "/d", "", "/f")
    sb.start_fixture(["ok"])
    p, _ = sb.start_ready()
    pid = rc.wine_pid(p, sb.a.exe)
    for key, protocol in (("d", "daytime"), ("n", "NTP")):
        sb.check(sb.drv("menu", "p", key)[0] == 0, "Protocol, %s chosen" % protocol)
        time.sleep(0.5)
        sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
        sb.wait_text("Label1", "Cannot preconfigure the connection!", 40)
        sb.check(sb.text("Label4") == "" and sb.text("Label5") == "", "before and after stay empty")
        sb.check(sb.drv("enabled", "Command1")[1] == "1", "Synchronize now is enabled again")
    sb.check("ws2_32.dll" not in mapped_libraries(pid), "Winsock could not be loaded")
    sb.check(sb.connections() == [], "no server was reached: %s" % sb.connections())
    sb.drv("close")
    sb.check(sb.ended(p, 20), "the program ended as asked")
    sb.check(p.returncode == 0, "without a crash (exit code %s)" % p.returncode)


NET_CASES = {
    "winsock_only_when_used": winsock_only_when_used,
    "winsock_missing": winsock_missing,
    "resolver_3s": resolver(3, OK, 9),
    "resolver_15s": resolver(15, "Cannot find host!", 11),
    "resolver_never": resolver(None, "Cannot find host!", 11),
    "black_holed_first": black_holed_first,
    # Wine sets the clock only within half a second of its own: blanks that
    # trail the line by 8 s must not move the set.
    "trailing_blanks": trailing_reply("trailing", OK, "the line, then 4 blanks 2 s apart"),
    "half_line_reset": trailing_reply("halfreset", "Time error!", "half a line, then a reset"),
    "line_then_reset": trailing_reply("linereset", OK, "the whole line, then a reset"),
    "marker_too_late": marker_too_late,
    "reset_at_accept": reset_at_accept(False),
    "reset_at_accept_then_good": reset_at_accept(True),
}
