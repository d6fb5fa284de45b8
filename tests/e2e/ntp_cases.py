"""The end-to-end cases of the NTP client: against a real NTP server (chrony, kept off the clock) and against a fixture that does what real servers never do."""

import os
import subprocess
import sys
import time

import run_case as rc
from run_case import OK, ADDR1

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "ntp_fixture.py")
OPTIONS_KEY = r"HKCU\Software\Razeduru Zavavizu\Options"
NOT_FOUND = "Cannot find host!"
INACCURATE = "Inaccurate time from server!"
REFUSED = "Server refused service!"


def use_ntp(sb):
    sb.wine("reg", "add", OPTIONS_KEY, "/v", "Protocol", "/d", "1", "/f")


def sync(sb, outcome, secs):
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    return sb.wait_text("Label1", outcome, secs)


def start_fixture(sb, mode, addr=ADDR1, name="ntp"):
    """The fixture on `addr`; the one named "ntp" is the case's main one."""
    ready = os.path.join(sb.dir, name + ".ready")
    log = os.path.join(sb.dir, name + ".log")
    if name == "ntp":
        sb.ntp_log = log
    p = subprocess.Popen([sys.executable, FIXTURE, "--addr", addr, "--mode", mode,
                          "--log", log, "--ready", ready,
                          "--lifetime", str(sb.a.deadline + 10)], stdout=subprocess.DEVNULL)
    return sb.started(p, ready, "the NTP fixture")


def fixture_lines(sb, kind, name="ntp"):
    try:
        with open(sb.ntp_log if name == "ntp" else os.path.join(sb.dir, name + ".log")) as f:
            return [l.split() for l in f.read().splitlines() if l.startswith(kind + " ")]
    except FileNotFoundError:
        return []


def request_gaps(sb):
    times = [float(l[1]) for l in fixture_lines(sb, "request")]
    return [round(b - a, 3) for a, b in zip(times, times[1:])]


def start_chrony(sb):
    """chronyd on the first server's address, never touching the clock."""
    folder = sb.server_folder("chrony")  # it drops to its own user
    conf = os.path.join(folder, "chrony.conf")
    with open(conf, "w") as f:
        f.write("local stratum 1\nallow 127.0.0.0/8\nbindaddress %s\nport 123\ncmdport 0\n"
                "pidfile %s\n" % (ADDR1, os.path.join(folder, "chronyd.pid")))
    log = open(os.path.join(folder, "chronyd.log"), "w")
    p = subprocess.Popen(["chronyd", "-x", "-d", "-f", conf], stdout=log, stderr=log)
    sb.procs.append(p)
    time.sleep(1)
    sb.check(p.poll() is None, "chronyd runs")
    return p


# ------------------------------------------------------------ a real server

def chrony_ok(sb):
    start_chrony(sb)
    use_ntp(sb)
    sb.start_ready()
    code, out = sb.drv("syncs", 3, 30, timeout=140)
    for line in out.split("\n"):
        rc.log("  " + line)
    runs = [l.split(" ", 3) for l in out.split("\n") if l.startswith("run ")]
    sb.check(code == 0 and len(runs) == 3 and all(r[3] == OK for r in runs),
             "three runs in a row against chrony, each %r" % OK)
    # NIST's four seconds between queries to one server hold across runs.
    times = [int(r[2]) for r in runs]
    sb.check(all(t >= 3500 for t in times[1:]),
             "the later runs waited for their turn (%s ms)" % times)
    sb.stamp_near("after", sb.text("Label5"), rc.datetime.datetime.now(), 60)


def no_chrony_service(sb):
    """Installing chrony started no daemon of its own: every chronyd here is a test's, with -x."""
    steering = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and os.path.basename(argv[0]) == b"chronyd" and b"-x" not in argv:
            steering.append((pid, b" ".join(argv).decode(errors="replace")))
    sb.check(not steering, "no chronyd that may steer the clock runs: %s" % steering)


# -------------------------------------------------------- a hostile server

def outcome(mode, status, requests, secs=40):
    """One run against the fixture in `mode`: its status and how many requests it took."""
    def case(sb):
        start_fixture(sb, mode)
        use_ntp(sb)
        sb.start_ready()
        sync(sb, status, secs)
        got = len(fixture_lines(sb, "request"))
        sb.check(got == requests, "%d request(s) sent, %d expected" % (got, requests))
        # 4 s and the quarter second each request keeps for the way there:
        # the server never sees two within 4 s.
        sb.check(all(g >= 4.0 for g in request_gaps(sb)),
                 "requests at least 4 s apart at the server: %s" % request_gaps(sb))
        if status != OK:
            sb.check(sb.text("Label4") == "" and sb.text("Label5") == "",
                     "before and after stay empty")
    return case


def kiss(mode):
    """A Kiss-o'-Death ends the run, and a later run ends at once and asks nothing."""
    def case(sb):
        start_fixture(sb, mode)
        sb.start_fixture(["ok"])
        use_ntp(sb)
        sb.start_ready()
        sync(sb, REFUSED, 20)
        sb.check(len(fixture_lines(sb, "request")) == 1, "one request before the kiss")
        # A daytime run in between, so that the next status is the next run's.
        sb.check(sb.drv("menu", "p", "d")[0] == 0, "Protocol, Daytime chosen")
        sync(sb, OK, 20)
        sb.check(sb.drv("menu", "p", "n")[0] == 0, "Protocol, NTP chosen")
        sync(sb, REFUSED, 5)
        time.sleep(1)
        sb.check(len(fixture_lines(sb, "request")) == 1,
                 "the later run sent nothing (%d requests)" % len(fixture_lines(sb, "request")))
    return case


def stop_silent(sb):
    """A server that never answers: the window stays live while the run waits
    and pauses between requests, and Stop ends the run at once in either."""
    start_fixture(sb, "silent")
    use_ntp(sb)
    sb.start_ready()
    ping = sb.drv_start("ping", 16, 200)
    for wait_s, what in ((1.0, "the wait for a reply"), (3.0, "the pause between requests")):
        time.sleep(4.5)  # each run may ask only 4 s after the last request
        sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
        time.sleep(wait_s)
        code, out = sb.drv("click-until", "Command2", "Label1", "Synchronization aborted.", 10,
                           timeout=40)
        ms = int(out.split("\n")[0]) if out.split("\n")[0].isdigit() else -1
        rc.log("  Stop during %s: %s" % (what, "%d ms" % ms if code == 0 else "none"))
        sb.check(code == 0 and 0 <= ms < 1000, "Stop ends %s within a second (%d ms)" % (what, ms))
    sb.check(len(fixture_lines(sb, "request")) == 2, "one request per run: %d" %
             len(fixture_lines(sb, "request")))
    code, out = sb.drv_finish(ping, 40)
    rc.log("  window answers: " + out)
    sb.check(code == 0, "the window answered within a second throughout: %s" % out)


def exit_during_wait(sb):
    """Closing the window while the run waits for a reply ends the program at
    once, with the run stored as aborted and the protocol kept."""
    start_fixture(sb, "silent")
    use_ntp(sb)
    sb.start_ready()
    app = sb.procs[-1]
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    time.sleep(1)
    began = time.monotonic()
    sb.check(sb.drv("close")[0] == 0, "window closed while the run waits")
    sb.check(sb.ended(app, 10), "the program ended")
    took = time.monotonic() - began
    sb.check(took < 3, "within 3 s of the close (%.1f s)" % took)
    stored = sb.settings()
    sb.check(stored.get("Data\\Status", "").startswith("Synchronization aborted at "),
             "aborted status stored: %r" % stored.get("Data\\Status"))
    sb.check(stored.get("Options\\Protocol") == "1", "the protocol stored at exit: %r" %
             stored.get("Options\\Protocol"))


def protocol_menu(sb):
    """The tray submenu chooses the protocol, stores it at once and marks it."""
    start_fixture(sb, "ok")
    sb.start_fixture(["ok"])
    sb.start_ready()
    code, out = sb.drv("menu", "p", "n")
    sb.check(code == 0, "Protocol, NTP chosen (%s)" % out)
    time.sleep(0.5)
    sb.check(sb.settings().get("Options\\Protocol") == "1", "NTP stored at once: %s" % sb.settings())
    sync(sb, OK, 20)
    sb.check(len(fixture_lines(sb, "request")) == 1 and not sb.connections(),
             "the run asked by NTP, not daytime")
    sb.drv("menu-open", "p")
    time.sleep(1)
    sb.screenshot("tray-menu-protocol.png")
    sb.drv("keys", "escape", "escape")
    time.sleep(1)
    code, out = sb.drv("menu", "p", "d")
    time.sleep(0.5)
    sb.check(sb.settings().get("Options\\Protocol") == "0", "daytime stored: %s" % sb.settings())
    time.sleep(4)
    sync(sb, OK, 20)
    sb.check(len(sb.connections()) == 1 and len(fixture_lines(sb, "request")) == 1,
             "the next run asked by daytime")


# ------------------------------------------------- the addresses of a name

def write_hosts(sb, text):
    """Rewrites the bind-mounted hosts file in place (same inode)."""
    with open(os.path.join(sb.dir, "hosts"), "w") as f:
        f.write(text)


def first_address(kind):
    """The name's first address has an NTP server that stays silent, or has
    none (its port 123 closed: "port unreachable"), and the second serves.
    A silent one costs its request's 4.25 s; a refusing one fails at once,
    and the second is asked then."""
    def case(sb):
        write_hosts(sb, "127.0.0.1 localhost %s\n%s %s\n" % (sb.a.server1, ADDR1, sb.a.server1))
        start_fixture(sb, "ok")
        if kind == "silent":
            start_fixture(sb, "silent", addr="127.0.0.1", name="first")
        use_ntp(sb)
        sb.start_ready()
        started = time.monotonic()
        ok = sync(sb, OK, 30)
        took = time.monotonic() - started
        rc.log("  with the first address %s, the run %s after %.1f s" % (
            kind, "succeeded" if ok else "failed", took))
        got = fixture_lines(sb, "request")
        sb.check(len(got) == 1, "the second address was asked once: %d" % len(got))
        if kind == "silent":
            first = fixture_lines(sb, "request", "first")
            sb.check(len(first) == 1, "the first address was asked once: %d" % len(first))
            # The first request went to the first address; the second 4.25 s later.
            sb.check(4.0 <= took < 8, "the second address was asked after the first's turn (%.1f s)"
                     % took)
        else:
            # The driver's own calls take a good part of a second under Wine.
            sb.check(took < 3, "the second address was asked as soon as the first refused (%.1f s)"
                     % took)
        sb.stamp_near("after", sb.text("Label5"), rc.datetime.datetime.now(), 60)
    return case


def refused_only(sb):
    """The name's one address has no NTP server: the run ends with "Cannot
    find host!" as soon as the refusal comes, not after its three requests."""
    write_hosts(sb, "127.0.0.1 localhost %s\n" % sb.a.server1)
    use_ntp(sb)
    sb.start_ready()
    took = []
    for run in range(2):
        if run:
            time.sleep(4.5)  # past NIST's 4 s
        started = time.monotonic()
        sync(sb, NOT_FOUND, 30)
        took.append(time.monotonic() - started)
    rc.log("  the runs took %s s" % " ".join("%.1f" % t for t in took))
    sb.check(max(took) < 3, "each run ends at the refusal, within 3 s")
    sb.check(sb.text("Label4") == "" and sb.text("Label5") == "", "before and after stay empty")


def one_address_both_names(protocol):
    """Both server names lead to one address, whose server is far ahead (NTP
    5 s, daytime a year): a large change, and the other name is no second
    server."""
    def case(sb):
        write_hosts(sb, "127.0.0.1 localhost\n%s %s %s\n" % (ADDR1, sb.a.server1, sb.a.server2))
        if protocol == "ntp":
            start_fixture(sb, "offset:5")
            use_ntp(sb)
        else:
            sb.start_fixture(["ahead"], addrs=(ADDR1,))
        sb.start_ready()
        sync(sb, "Cannot confirm the time with a second server!", 30)
        asked = len(fixture_lines(sb, "request")) if protocol == "ntp" else len(sb.connections())
        sb.check(asked == 1, "the one address was asked once, for the first name: %d" % asked)
        sb.check(sb.text("Label4") == "" and sb.text("Label5") == "", "before and after stay empty")
    return case


NTP_CASES = {
    "ntp_chrony": chrony_ok,
    "ntp_no_chrony_service": no_chrony_service,
    "ntp_protocol_menu": protocol_menu,
    "ntp_ok": outcome("ok", OK, 1),
    # 0.3 s each way, the server 0.3 s behind: right only if the offset is
    # computed and applied as it should be (Wine refuses a set 0.5 s off).
    "ntp_symmetric_path": outcome("symmetric", OK, 1),
    # Just inside Wine's window either way: lands only if the offset is
    # within 5 ms of the truth.
    "ntp_ahead_495ms": outcome("offset:0.495", OK, 1),
    "ntp_behind_495ms": outcome("offset:-0.495", OK, 1),
    # Just outside: the set is refused, so the offset is applied.
    "ntp_ahead_600ms": outcome("offset:0.6", "Cannot set the PC clock: administrator rights are needed!", 1),
    "ntp_wrong_originate": outcome("wrong_originate", NOT_FOUND, 3),
    "ntp_zero_transmit": outcome("zero_transmit", NOT_FOUND, 3),
    "ntp_mode3": outcome("mode3", NOT_FOUND, 3),
    "ntp_short": outcome("short", NOT_FOUND, 3),
    "ntp_other_port": outcome("other_port", NOT_FOUND, 3),
    "ntp_silent": outcome("silent", NOT_FOUND, 3),
    "ntp_stop_silent": stop_silent,
    "ntp_exit_during_wait": exit_during_wait,
    "ntp_leap3": outcome("leap3", INACCURATE, 3),
    "ntp_stratum16": outcome("stratum16", INACCURATE, 3),
    "ntp_kod_deny": kiss("deny"),
    "ntp_kod_rstr": kiss("rstr"),
    "ntp_kod_rate": kiss("rate"),
    # A 2.5 s round trip: the reply comes after 2 s, before the next request.
    "ntp_late_reply": outcome("late:2.5", OK, 1),
    "ntp_second_address": first_address("silent"),
    "ntp_refused_first_address": first_address("refusing"),
    "ntp_refused_only_address": refused_only,
    "ntp_one_address_both_names": one_address_both_names("ntp"),
    "one_address_both_names": one_address_both_names("daytime"),
}
