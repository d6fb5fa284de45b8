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
import ssl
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
# Each NTS name on an address of its own, as on the Internet, so that the
# program's spacing of queries by address (4.25 s) never stands between two
# operators: across the wire, and on loopback (the e2e cases' addresses).
NTS_ADDRS_WIRE = ["127.0.1.%d" % (3 + i) for i in range(len(NTS_HOSTS))]
NTS_ADDRS_LOOPBACK = [addr for _, addr in NTS_HOSTS]
# Between two runs of a process, past the 4.25 s the program leaves between
# two queries to one address, so that a later run times its exchange, not
# the wait for its turn.
RUN_GAP_S = 4.5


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
        # An NTS server of its own for every NTS name: chrony binds one address.
        self.nts_addrs = (NTS_ADDRS_WIRE if self.delay else NTS_ADDRS_LOOPBACK) if self.probe else []
        nts = self.nts_confs(self.nts_addrs) if self.probe else []
        ready = os.path.join(self.wire, "daytime.ready")
        self.procs = []
        if self.delay:
            self.client_side()
            # The server side gets its own network namespace and process group.
            p = subprocess.Popen(["unshare", "-n", SERVER_SIDE, self.wire, addr, str(self.delay),
                                  conf, DAYTIME, ready] + [x for pair in nts for x in pair],
                                 start_new_session=True)
            # The names now lead across the wire; rewritten in place, as the
            # hosts file is bind-mounted.
            with open(os.path.join(self.sb.dir, "hosts"), "r+") as f:
                f.seek(0)
                f.truncate()
                f.write("127.0.0.1 localhost\n%s %s\n" % (addr, self.sb.a.server1))
            self.procs.append(p)
        else:
            for c in [conf] + [c for _, c in nts]:
                log_file = open(os.path.join(os.path.dirname(c), "chronyd.log"), "w")
                self.procs.append(subprocess.Popen(["chronyd", "-x", "-d", "-f", c], stdout=log_file,
                                                   stderr=log_file, start_new_session=True))
            self.procs.append(subprocess.Popen(["python3", DAYTIME, "--addr", addr, "--close-at-once",
                                                "--ready", ready], stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, start_new_session=True))
        if self.probe:
            with open(os.path.join(self.sb.dir, "hosts"), "a") as f:
                f.write("".join("%s %s\n" % (a, h) for (h, _), a in zip(NTS_HOSTS, self.nts_addrs)))
        if not wait_file(ready, 20):
            raise RuntimeError("the servers did not start")
        time.sleep(1.5)  # chronyd answers once it has read its conf
        if self.delay:
            # Each server address's link address is learnt now, over the
            # wire: else the first request waits two delays for it on the way
            # out only, and the first run's offset is off by one delay.
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                for a in [addr] + self.nts_addrs:
                    s.sendto(b"", (a, 9))
            time.sleep(3.0 * self.delay / 1000.0 + 0.2)

    def nts_confs(self, addrs):
        """chrony's conf for an NTS server on each of `addrs`, with a certificate for every
        NTS name from a CA the prefix trusts: (address, conf) pairs."""
        ca = Ca()
        chain, key = ca.server([h for h, _ in NTS_HOSTS])
        self.files = {}
        for name, data in (("cert.pem", chain), ("key.pem", key), ("ca.der", ca.der()),
                           ("ca.pem", ssl.DER_cert_to_PEM_cert(ca.der()).encode())):
            self.files[name] = os.path.join(self.wire, name)
            with open(self.files[name], "wb") as f:
                f.write(data)
            os.chmod(self.files[name], 0o644)
        # The probe loads the module too, so it runs from a protected folder.
        _, win = protected_folder(self.sb, "ntsprobe", [self.probe, os.path.join(
            os.path.dirname(self.sb.a.exe), "zavavizu-nts.dll")])
        probe = win + "\\" + os.path.basename(self.probe)
        r = subprocess.run(["wine", probe, "--add-root", self.files["ca.der"]], env=self.sb.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
        if b"root added" not in r.stdout:
            raise RuntimeError("the test CA could not be trusted")
        pairs = []
        for i, addr in enumerate(addrs):
            folder = os.path.join(self.wire, "nts-%d" % i)
            os.makedirs(folder)
            os.chmod(folder, 0o777)  # chronyd drops to its own user
            conf = os.path.join(folder, "chrony.conf")
            with open(conf, "w") as f:
                f.write("local stratum 1\nallow 127.0.0.0/8\nbindaddress %s\nport 123\ncmdport 0\n"
                        "ntsserverkey %s\nntsservercert %s\nntsprocesses 0\nntsdumpdir %s\n"
                        "pidfile %s\n" % (addr, self.files["key.pem"], self.files["cert.pem"], folder,
                                          os.path.join(folder, "chronyd.pid")))
            pairs.append((addr, conf))
        return pairs

    def chrony_client(self, names):
        """chrony's own NTS client against `names`, kept off the clock (-x) and asked only
        for the offset (-Q): from its start, the seconds to each server's first
        authenticated sample, and to the offset it would set the clock by."""
        folder = os.path.join(self.wire, "client")
        if not os.path.isdir(folder):
            os.makedirs(folder)
            os.chmod(folder, 0o777)
        conf = os.path.join(folder, "chrony.conf")
        with open(conf, "w") as f:
            f.write("".join("server %s iburst nts\n" % n for n in names))
            f.write("ntstrustedcerts %s\ncmdport 0\npidfile %s\nlogdir %s\nlog measurements\n" % (
                self.files["ca.pem"], os.path.join(folder, "chronyd.pid"), folder))
        samples = os.path.join(folder, "measurements.log")
        if os.path.exists(samples):
            os.unlink(samples)
        t0 = time.monotonic()
        p = subprocess.Popen(["chronyd", "-x", "-Q", "-f", conf], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, start_new_session=True)
        first = {}
        try:
            while p.poll() is None and time.monotonic() - t0 < 60:
                if len(first) < len(names) and os.path.exists(samples):
                    with open(samples) as f:
                        for line in f:
                            w = line.split()
                            if len(w) > 2 and w[0][:1].isdigit():
                                first.setdefault(w[2], time.monotonic() - t0)
                time.sleep(0.002)
            done = time.monotonic() - t0
            if p.poll() is None:
                raise RuntimeError("chrony's client did not finish")
        finally:
            if p.poll() is None:
                os.killpg(p.pid, 15)
                p.wait(10)
        said = p.stdout.read().decode("latin-1")
        if "System clock wrong by" not in said or len(first) < len(names):
            raise RuntimeError("chrony's client: %s" % said.strip().splitlines()[-1:])
        return sorted(first.values()), done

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
        for p in getattr(self, "procs", []):
            try:
                os.killpg(p.pid, 15)
            except ProcessLookupError:
                pass
        if self.switch_pid:
            try:
                os.kill(self.switch_pid, 15)
            except ProcessLookupError:
                pass
        for p in getattr(self, "procs", []):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, 9)


def installed(sb, a):
    """The traced program with its module beside it, in C:\\Zavavizu of the prefix."""
    _, win = protected_folder(sb, "Zavavizu", [a.exe, os.path.join(os.path.dirname(a.exe), "zavavizu-nts.dll")])
    return win + "\\" + os.path.basename(a.exe)


def measure(sb, a, protocol, processes=1, gap_s=None, before_each=None):
    """`a.runs` runs by the button with `protocol` ("0" daytime, "1" NTP, "2" NTS), shared
    out among `processes` fresh processes of the program, with `gap_s` seconds between two
    runs of one (None: one after another) and `before_each()` called before each process
    starts: their statuses, each process's run times (ms, click to the final text), their
    set errors in µs, and each set's record and clock at the call."""
    sb.wine("reg", "add", OPTIONS_KEY, "/v", "Protocol", "/d", protocol, "/f")
    trace = os.path.join(sb.dir, "trace-%s.txt" % protocol)
    env = dict(sb.env, ZV_TRACE="Z:" + trace.replace("/", "\\"))
    statuses, times = [], []
    for n in range(processes):
        runs = a.runs // processes + (1 if n < a.runs % processes else 0)
        if before_each:
            before_each()
        # A fresh status, so that start-up shows "Ready" whatever ran before.
        subprocess.run(["wine", "reg", "delete", r"HKCU\Software\Razeduru Zavavizu\Data", "/v", "Status",
                        "/f"], env=sb.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        app = subprocess.Popen(["wine", installed(sb, a)], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        sb.procs.append(app)
        own = []
        try:
            if sb.drv("find", 30)[0] != 0:
                raise RuntimeError("no window")
            sb.wait_text("Label1", "Ready", 30)
            for i in range(runs if gap_s is not None else 1):
                if i > 0:
                    time.sleep(gap_s)
                code, out = sb.drv("syncs", 1 if gap_s is not None else runs, 30, timeout=runs * 40 + 60)
                for l in out.split("\n"):
                    if l.startswith("run "):
                        w = l.split(" ", 3)
                        own.append(int(w[2]))
                        statuses.append(w[3])
            sb.drv("close")
            app.wait(30)
        except BaseException:
            # This stage's program goes, and nothing else of the sandbox's.
            if app.poll() is None:
                app.kill()
                app.wait(10)
            raise
        times.append(own)
        if n + 1 < processes:
            time.sleep(RUN_GAP_S)  # the next process's first queries keep NIST's 4 s too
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
    log("protocol %s: %d runs, %d %r; times (ms) %s; errors (µs) %s" % (
        protocol, len(statuses), ok, run_case.OK, times, errors))
    return statuses, errors, sets, stamps, times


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
        chrony = []  # chrony's client: (each server's first sample, its offset), s from its start
        for name, protocol in (("daytime", "0"), ("NTP", "1"), ("NTS", "2")):
            if name.lower() not in a.protocols:
                continue
            # A stage that cannot run (the NTS module refused, say) is
            # reported, and the stages after it still run.
            try:
                if name == "NTS":
                    # Fresh processes, each first run from an empty jar and a
                    # clock not yet trusted, so asking two operators; chrony's
                    # own client asks the same two before each.
                    def client():
                        chrony.append(servers.chrony_client([h for h, _ in NTS_HOSTS[:2]]))
                        time.sleep(RUN_GAP_S)
                    results[name] = measure(sb, a, protocol, a.nts_processes, RUN_GAP_S, client)
                else:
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
    for name, (statuses, _, _, _, _) in results.items():
        ok = sum(1 for s in statuses if s == run_case.OK)
        print("| %s | %d of %d |" % (name, ok, len(statuses)))
    for name, why in failed.items():
        print("| %s | did not run (%s) |" % (name, why))
    print()
    print("| Set error, absolute | median | p95 | max |")
    print("|---|---|---|---|")
    wire = {}
    for name, (_, errors, sets, _, _) in results.items():
        print(mags_row("%s, against our clock (the traced build)" % name, errors))
        if name != "daytime":
            # Daytime's reply carries no stamps to judge it by on the wire.
            wire[name] = set_errors_on_the_wire(exchanges, sets)
            print(mags_row("%s, against the captured exchange" % name, wire[name]))
    for name, (_, _, _, stamps, _) in results.items():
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
    if "NTS" in results:
        times = results["NTS"][4]
        firsts = [t[0] for t in times if t]
        later = [x for t in times for x in t[1:]]
        print()
        print("NTS, %d fresh processes: click to the final text, ms; chrony's client (chronyd -x -Q, "
              "the first two NTS servers) from its start" % len(times))
        print("| measure | median | min | max | ours against it, on medians |")
        print("|---|---|---|---|---|")
        rows = [("our first run (key exchanges with both operators, two answers, the set)", firsts)]
        if chrony:
            rows.append(("chrony: the first authenticated sample of both servers",
                         [c[0][-1] * 1000.0 for c in chrony]))
            rows.append(("chrony: the first authenticated sample of either",
                         [c[0][0] * 1000.0 for c in chrony]))
            rows.append(("chrony: the offset it would set the clock by (-Q)", [c[1] * 1000.0 for c in chrony]))
        rows.append(("our later runs (one authenticated exchange, the set)", later))
        for what, v in rows:
            if not v:
                print("| %s | - | - | - | |" % what)
                continue
            ratio = ""
            if v is not firsts and what.startswith("chrony") and firsts:
                ratio = "%.3f" % (statistics.median(firsts) / statistics.median(v))
            print("| %s | %.1f | %.1f | %.1f | %s |" % (what, statistics.median(v), min(v), max(v), ratio))
        if a.list:
            print("NTS run times, ms, per process: %s" % times)
            print("chrony's client, s: %s" % chrony)
    offsets = [e["offset_ns"] / 1000.0 for e in exchanges]
    if offsets:
        print()
        print("%d exchanges captured; their offset (server's clock less ours, which is the same "
              "clock): median %.1f µs, largest %.1f µs" % (
                  len(offsets), statistics.median(offsets), max(offsets, key=abs)))
    if a.list:
        for name, (_, errors, _, _, _) in results.items():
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
    p.add_argument("--nts-processes", type=int, default=6,
                   help="fresh processes the NTS runs are shared out among, each first run timed")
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
