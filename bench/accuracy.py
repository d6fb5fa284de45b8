#!/usr/bin/env python3
"""The accuracy bench: how far from the server's clock each protocol would set the clock, over a path with a delay each way.

The program runs under Wine in the e2e sandbox; the server side (chronyd,
kept off the clock, and the daytime server) sits in a second network
namespace behind a vde2 wire filter that delays every frame both ways. The
program's traced build writes, at each set, the record it hands the clock
and the clock at that moment; server and client share this machine's clock,
so their difference is the error the set would leave. Beside it, a packet
socket on the client's side of the path takes the NTP exchanges as the
kernel stamped them, and each set is judged against the offset those
packets show (bench/wire_capture.py), apart from the offset the program
worked out. The program runs from a folder of the prefix that only its
owner can change, as it would be installed, so the NTS module loads from any
clone. Build the traced program first (preset win32-traced);
bench/accuracy.sh does it all.
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import run_case  # noqa: E402  (the e2e sandbox: namespace, prefix, Xvfb)
from nts_certs import Ca  # noqa: E402
from nts_cases import NTS_HOSTS, protected_folder  # noqa: E402
from wire_capture import Capture, set_errors_on_the_wire, stamps_against_the_wire  # noqa: E402

SERVER_SIDE = os.path.join(HERE, "accuracy_server.sh")
DAYTIME = os.path.join(HERE, "daytime_server.py")
OPTIONS_KEY = r"HKCU\Software\Razeduru Zavavizu\Options"
CLIENT_ADDR, SERVER_ADDR = "127.0.1.1", "127.0.1.2"


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def wait_file(path, secs):
    end = time.monotonic() + secs
    while time.monotonic() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.05)
    return False


class Servers:
    """chronyd and the daytime server, behind the wire or on plain loopback."""

    def __init__(self, sb, delay_ms, probe=None):
        self.sb, self.delay, self.probe = sb, delay_ms, probe
        self.wire = os.path.join(sb.dir, "wire")
        os.makedirs(self.wire)
        os.chmod(self.wire, 0o777)  # chronyd drops to its own user
        self.switch_pid = None

    def start(self):
        addr = SERVER_ADDR if self.delay else run_case.ADDR1
        conf = os.path.join(self.wire, "chrony.conf")
        with open(conf, "w") as f:
            f.write("local stratum 1\nallow 127.0.0.0/8\nbindaddress %s\nport 123\ncmdport 0\n"
                    "pidfile %s\n" % (addr, os.path.join(self.wire, "chronyd.pid")))
            if self.probe:
                f.write(self.nts_conf())
        ready = os.path.join(self.wire, "daytime.ready")
        if self.delay:
            self.client_side()
            # The server side gets its own network namespace and process group.
            p = subprocess.Popen(["unshare", "-n", SERVER_SIDE, self.wire, addr, str(self.delay),
                                  conf, DAYTIME, ready], start_new_session=True)
            # The names now lead across the wire; rewritten in place, as the
            # hosts file is bind-mounted.
            with open(os.path.join(self.sb.dir, "hosts"), "r+") as f:
                f.seek(0)
                f.truncate()
                f.write("127.0.0.1 localhost\n%s %s\n" % (addr, self.sb.a.server1))
        else:
            p = subprocess.Popen(["sh", "-c", 'chronyd -x -d -f "$0" & exec python3 "$1" --addr "$2" '
                                  '--close-at-once --ready "$3"', conf, DAYTIME, addr, ready],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        self.group = p
        if self.probe:
            # The NTS servers of the build, all this one chrony.
            with open(os.path.join(self.sb.dir, "hosts"), "a") as f:
                f.write("".join("%s %s\n" % (addr, h) for h, _ in NTS_HOSTS))
        if not wait_file(ready, 20):
            raise RuntimeError("the servers did not start")
        time.sleep(1.5)  # chronyd answers once it has read its conf
        if self.delay:
            # The server's link address is learnt now, over the wire: else
            # the first request waits two delays for it on the way out only,
            # and the first run's offset is off by one delay.
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                s.sendto(b"", (addr, 9))
            time.sleep(3.0 * self.delay / 1000.0 + 0.2)

    def nts_conf(self):
        """chrony's NTS lines, with a certificate for every NTS name from a CA the prefix trusts."""
        ca = Ca()
        chain, key = ca.server([h for h, _ in NTS_HOSTS])
        files = {}
        for name, data in (("cert.pem", chain), ("key.pem", key), ("ca.der", ca.der())):
            files[name] = os.path.join(self.wire, name)
            with open(files[name], "wb") as f:
                f.write(data)
            os.chmod(files[name], 0o644)
        # The probe loads the module too, so it runs from a protected folder.
        _, win = protected_folder(self.sb, "ntsprobe", [self.probe, os.path.join(
            os.path.dirname(self.sb.a.exe), "zavavizu-nts.dll")])
        probe = win + "\\" + os.path.basename(self.probe)
        r = subprocess.run(["wine", probe, "--add-root", files["ca.der"]], env=self.sb.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
        if b"root added" not in r.stdout:
            raise RuntimeError("the test CA could not be trusted")
        return "ntsserverkey %s\nntsservercert %s\nntsprocesses 0\nntsdumpdir %s\n" % (
            files["key.pem"], files["cert.pem"], self.wire)

    def client_side(self):
        subprocess.run(["ip", "addr", "del", "127.0.0.1/8", "dev", "lo"], check=True)
        subprocess.run(["ip", "addr", "add", "127.0.0.1/32", "dev", "lo"], check=True)
        subprocess.run(["ip", "tuntap", "add", "tapA", "mode", "tap"], check=True)
        subprocess.run(["sysctl", "-qw", "net.ipv4.conf.all.route_localnet=1",
                        "net.ipv4.conf.tapA.route_localnet=1"], check=True)
        pidfile = os.path.join(self.wire, "switch.pid")
        with open(os.path.join(self.wire, "switch.log"), "w") as out:
            subprocess.run(["vde_switch", "--daemon", "--hub", "--tap", "tapA", "--sock",
                            os.path.join(self.wire, "switch"), "--pidfile", pidfile],
                           stdin=subprocess.DEVNULL, stdout=out, stderr=out, check=True)
        wait_file(pidfile, 5)
        with open(pidfile) as f:
            self.switch_pid = int(f.read().strip())
        subprocess.run(["ip", "addr", "add", CLIENT_ADDR + "/24", "dev", "tapA"], check=True)
        subprocess.run(["ip", "link", "set", "tapA", "up"], check=True)

    def stop(self):
        for pid, group in ((getattr(self, "group", None) and self.group.pid, True),
                           (self.switch_pid, False)):
            if not pid:
                continue
            try:
                os.killpg(pid, 15) if group else os.kill(pid, 15)
            except ProcessLookupError:
                pass
        if getattr(self, "group", None):
            try:
                self.group.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.group.pid, 9)


def installed(sb, a):
    """The traced program with its module beside it, in C:\\Zavavizu of the prefix."""
    _, win = protected_folder(sb, "Zavavizu", [a.exe, os.path.join(os.path.dirname(a.exe), "zavavizu-nts.dll")])
    return win + "\\" + os.path.basename(a.exe)


def measure(sb, a, protocol):
    """`a.runs` runs by the button with `protocol` ("0" daytime, "1" NTP, "2" NTS): their
    statuses, their set errors in µs, and each set's record and clock at the call."""
    sb.wine("reg", "add", OPTIONS_KEY, "/v", "Protocol", "/d", protocol, "/f")
    # A fresh status, so that start-up shows "Ready" whatever ran before.
    subprocess.run(["wine", "reg", "delete", r"HKCU\Software\Razeduru Zavavizu\Data", "/v", "Status",
                    "/f"], env=sb.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    trace = os.path.join(sb.dir, "trace-%s.txt" % protocol)
    env = dict(sb.env, ZV_TRACE="Z:" + trace.replace("/", "\\"))
    app = subprocess.Popen(["wine", installed(sb, a)], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    sb.procs.append(app)
    try:
        if sb.drv("find", 30)[0] != 0:
            raise RuntimeError("no window")
        sb.wait_text("Label1", "Ready", 30)
        code, out = sb.drv("syncs", a.runs, 30, timeout=a.runs * 40 + 60)
        statuses = [l.split(" ", 3)[3] for l in out.split("\n") if l.startswith("run ")]
        sb.drv("close")
        app.wait(30)
    except BaseException:
        # This stage's program goes, and nothing else of the sandbox's.
        if app.poll() is None:
            app.kill()
            app.wait(10)
        raise
    errors, sets, stamps = [], [], []
    if os.path.exists(trace):
        with open(trace) as f:
            for line in f:
                if line.startswith("set_error_us "):
                    errors.append(int(line.split()[1]))
                elif line.startswith("set_record_100ns "):
                    w = line.split()
                    sets.append((int(w[1]), int(w[3])))
                elif line.startswith("ntp_stamps_100ns ") and sets:
                    # Written with its set, right after that set's record.
                    w = line.split()
                    stamps.append((int(w[1]), int(w[2]), int(w[3]), sets[-1][1]))
    ok = sum(1 for s in statuses if s == run_case.OK)
    log("protocol %s: %d runs, %d %r; errors (µs) %s" % (protocol, len(statuses), ok, run_case.OK,
                                                         errors))
    return statuses, errors, sets, stamps


def mags_row(name, values):
    """A table row of absolute errors in ms from errors in µs."""
    mags = [abs(e) / 1000.0 for e in values if e is not None]
    if not mags:
        return "| %s | - | - | - |" % name
    return "| %s | %.3f ms | %.3f ms | %.3f ms |" % (name, statistics.median(mags), pct(mags, 95), max(mags))


def inside(a):
    print("accuracy of the %s build" % a.arch, flush=True)
    run_case.ensure_template(a.work)
    sb = run_case.Sandbox(a, "accuracy")
    servers = None
    try:
        sb.setup()
        servers = Servers(sb, a.delay_ms, a.probe if "nts" in a.protocols else None)
        servers.start()
        # The client's side of the path: the tap behind the wire, else loopback.
        capture = Capture("tapA" if a.delay_ms else "lo")
        results, failed = {}, {}
        for name, protocol in (("daytime", "0"), ("NTP", "1"), ("NTS", "2")):
            if name.lower() not in a.protocols:
                continue
            # A stage that cannot run (the NTS module refused, say) is
            # reported, and the stages after it still run.
            try:
                results[name] = measure(sb, a, protocol)
            except Exception as e:  # noqa: BLE001  (any failure ends only its stage)
                failed[name] = "%s: %s" % (type(e).__name__, e)
                log("protocol %s did not run: %s" % (name, failed[name]))
        capture.stop()
        exchanges = capture.exchanges()
    finally:
        if servers:
            servers.stop()
        sb.cleanup()
    print("%s; %d runs per protocol" % (
        "path delay %d ms each way (vde2 wirefilter)" % a.delay_ms if a.delay_ms
        else "plain loopback, no delay", a.runs))
    print("| Protocol | Runs ok |")
    print("|---|---|")
    for name, (statuses, _, _, _) in results.items():
        ok = sum(1 for s in statuses if s == run_case.OK)
        print("| %s | %d of %d |" % (name, ok, len(statuses)))
    for name, why in failed.items():
        print("| %s | did not run (%s) |" % (name, why))
    print()
    print("| Set error, absolute | median | p95 | max |")
    print("|---|---|---|---|")
    wire = {}
    for name, (_, errors, sets, _) in results.items():
        print(mags_row("%s, against our clock (the traced build)" % name, errors))
        if name != "daytime":
            # Daytime's reply carries no stamps to judge it by on the wire.
            wire[name] = set_errors_on_the_wire(exchanges, sets)
            print(mags_row("%s, against the captured exchange" % name, wire[name]))
    for name, (_, _, _, stamps) in results.items():
        if name == "daytime" or not stamps:
            continue
        late = stamps_against_the_wire(exchanges, stamps)
        if not late["reply"]:
            continue
        print()
        print("%s: the program's stamps less the capture's, median (p5 to p95), %d exchanges" % (
            name, len(late["reply"])))
        print("| stamp | µs |")
        print("|---|---|")
        for key, what in (("before", "request, clock before the send"),
                          ("after", "request, clock after the send"),
                          ("middle", "request, the middle of the send"),
                          ("reply", "reply")):
            v = late[key]
            print("| %s | %.1f (%.1f to %.1f) |" % (what, statistics.median(v), pct(v, 5), pct(v, 95)))
    offsets = [e["offset_ns"] / 1000.0 for e in exchanges]
    if offsets:
        print()
        print("%d exchanges captured; their offset (server's clock less ours, which is the same "
              "clock): median %.1f µs, largest %.1f µs" % (
                  len(offsets), statistics.median(offsets), max(offsets, key=abs)))
    if a.list:
        for name, (_, errors, _, _) in results.items():
            print("%s set errors, ms: %s" % (name, " ".join("%.3f" % (e / 1000.0) for e in errors)))
            if name in wire:
                print("%s against the wire, ms: %s" % (name, " ".join(
                    "-" if e is None else "%.3f" % (e / 1000.0) for e in wire[name])))
    return 0 if not failed else 1


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--exe", required=True, help="the traced program")
    p.add_argument("--driver", required=True, help="the e2e driver")
    p.add_argument("--work", required=True)
    p.add_argument("--server1", default="time.nist.gov")
    p.add_argument("--server2", default="time-a-g.nist.gov")
    p.add_argument("--runs", type=int, default=50)
    p.add_argument("--delay-ms", type=int, default=40)
    p.add_argument("--protocols", default="daytime,ntp,nts")
    p.add_argument("--probe", help="the NTS probe, which trusts the bench's test CA")
    p.add_argument("--list", action="store_true", help="every run's error too")
    p.add_argument("--inside", action="store_true")
    a = p.parse_args()
    a.work = os.path.abspath(a.work)
    a.artifacts = os.path.join(a.work, "artifacts")
    a.deadline = 3600
    a.protocols = a.protocols.lower().split(",")
    a.arch = run_case.exe_arch(a.exe)
    run_case.use_wine(a.arch, a.work)
    if a.inside:
        return inside(a)
    cmd = ["unshare", "-mn", "--propagation", "private", sys.executable,
           os.path.abspath(__file__), "--inside"] + sys.argv[1:]
    sys.stdout.flush()
    os.execvp(cmd[0], cmd)


if __name__ == "__main__":
    sys.exit(main())
