#!/usr/bin/env python3
"""The footprint and speed bench: the shipped program beside floors built from bench/, under Wine in the e2e sandbox.

Run it through bench/run.sh, which builds everything first. It prints one
table; compare figures only within one run, since these machines are noisy.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import run_case  # noqa: E402  (the e2e sandbox: namespace, prefix, Xvfb)

PROGRAM = "Razeduru Zavavizu"
QUERY_GAP_MS = 4400
WINDOW = "Zavavizu bench window"
FETCH = {t: "Zavavizu bench fetch " + t for t in ("winsock", "wininet", "winsock-tray")}
SERVER = os.path.join(HERE, "daytime_server.py")
CLK_TCK = os.sysconf("SC_CLK_TCK")


def log(msg):
    print(msg, file=sys.stderr, flush=True)


# ------------------------------------------------------------ the Linux side of a Wine process

def private_dirty_kib(pid):
    path = "/proc/%d/smaps_rollup" % pid
    if not os.path.exists(path):
        path = "/proc/%d/smaps" % pid
    total = 0
    with open(path) as f:
        for line in f:
            if line.startswith("Private_Dirty:"):
                total += int(line.split()[1])
    return total


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, all threads


def wakeups(pid):
    n = 0
    for t in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, t)) as f:
                for line in f:
                    if "ctxt_switches" in line:
                        n += int(line.split()[1])
        except OSError:
            pass
    return n


# ------------------------------------------------------------ the bench

class Bench:
    def __init__(self, sb, a):
        self.sb, self.a = sb, a
        self.procs = {}  # caption -> (popen, linux pid)
        self.trace = os.path.join(sb.dir, "trace.txt")

    def driver(self, *args, timeout=600):
        out = os.path.join(self.sb.dir, "bench-drv.out")
        with open(out, "w+") as o:
            r = subprocess.run(["wine", self.a.driver] + [str(x) for x in args], env=self.sb.env,
                               stdout=o, stderr=subprocess.DEVNULL, timeout=timeout)
            o.seek(0)
            return r.returncode, o.read().replace("\r\n", "\n")

    def start(self, caption, cmd, env=None):
        """Starts a target; returns the start-up time in ms (process start to tray icon)."""
        drv = subprocess.Popen(["wine", self.a.driver, "startup", caption, "60"], env=self.sb.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        time.sleep(1.0)  # the driver is up and looking before the target starts
        t0 = time.time()
        p = subprocess.Popen(["wine"] + cmd, env=env or self.sb.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.sb.procs.append(p)
        out, _ = drv.communicate(timeout=90)
        m = re.search(r"tray_unix_us=(\d+)", out)
        self.procs[caption] = (p, run_case.wine_pid(p, cmd[0]))
        return (int(m.group(1)) / 1e6 - t0) * 1000.0 if m else None

    def stop(self, caption):
        p, _ = self.procs.pop(caption)
        self.driver("close", caption, timeout=30)
        try:
            p.wait(20)
        except subprocess.TimeoutExpired:
            p.terminate()
            p.wait(10)

    def pid(self, caption):
        return self.procs[caption][1]

    def runs(self, caption, n, gap=None):
        # The program keeps NIST's 4 s between two queries to its server: its
        # clicks are spaced past that, untimed, so a run's time is its own.
        if gap is None:
            gap = QUERY_GAP_MS if caption == PROGRAM else 0
        # Each run may take its spacing, a retried click and its 30 s limit.
        rc, out = self.driver("runs", caption, n, gap, timeout=60 + n * (gap / 1000.0 + 2))
        times, texts, handles = [], {}, None
        for line in out.splitlines():
            if line.startswith("run "):
                _, ms, text = line.split(" ", 2)
                texts[text] = texts.get(text, 0) + 1
                if not text.startswith("("):
                    times.append(float(ms))
            elif line == "retry":
                texts["(click turned away, given again)"] = texts.get("(click turned away, given again)", 0) + 1
            elif line.startswith("handles "):
                handles = int(line.split()[1])
        return times, texts, handles

    def handles(self, caption):
        rc, out = self.driver("handles", caption, timeout=30)
        m = re.search(r"handles (-?\d+)", out)
        return int(m.group(1)) if m else None


def pct(values, p):
    if not values:
        return None
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def run(sb, a):
    b = Bench(sb, a)
    ready = os.path.join(sb.dir, "server.ready")
    srv = subprocess.Popen([sys.executable, SERVER, "--addr", run_case.ADDR1, "--addr", run_case.ADDR2,
                            "--ready", ready])
    sb.procs.append(srv)
    while not os.path.exists(ready):
        time.sleep(0.05)
    # The shipped program has no trace: it is measured as it ships, and the
    # traced build gives the reply-to-set figure afterwards.
    prog_env = dict(sb.env)
    prog_cmd = [a.exe]
    window_cmd = [a.window]
    rows = []

    # Start-up and idle memory, interleaved; the last round stays up.
    start = {PROGRAM: [], WINDOW: []}
    mem = {PROGRAM: [], WINDOW: []}
    for r in range(a.start_rounds):
        for cap, cmd, env in ((PROGRAM, prog_cmd, prog_env), (WINDOW, window_cmd, None)):
            ms = b.start(cap, cmd, env)
            if ms is None:
                raise RuntimeError("%s: no tray icon" % cap)
            start[cap].append(ms)
            time.sleep(a.settle)
            mem[cap].append(private_dirty_kib(b.pid(cap)))
            if r < a.start_rounds - 1:
                b.stop(cap)
        log("start-up round %d: %s, Private_Dirty KiB %s" % (
            r + 1, {k: round(v[-1]) for k, v in start.items()}, {k: v[-1] for k, v in mem.items()}))

    # Idle CPU: both side by side over the same seconds.
    pids = {cap: b.pid(cap) for cap in (PROGRAM, WINDOW)}
    t0 = {c: (cpu_ticks(p), wakeups(p)) for c, p in pids.items()}
    time.sleep(a.idle)
    idle = {c: (cpu_ticks(p) - t0[c][0], wakeups(p) - t0[c][1]) for c, p in pids.items()}
    handles_idle = b.handles(PROGRAM)
    fds_idle = len(os.listdir("/proc/%d/fd" % b.pid(PROGRAM)))

    # Sync runs against the bare fetches, interleaved rounds after a warm-up.
    for t in a.fetch:
        p = subprocess.Popen(["wine", a.fetch_exe, t, a.server1], env=sb.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sb.procs.append(p)
        b.procs[FETCH[t]] = (p, None)
    time.sleep(2)
    for t in a.fetch:
        p = b.procs[FETCH[t]][0]
        b.procs[FETCH[t]] = (p, run_case.wine_pid(p, a.fetch_exe))
    order = [PROGRAM] + [FETCH[t] for t in a.fetch]
    for cap in order:
        b.runs(cap, 3)
    # One run at a time, the program and each floor in turn, every run after
    # the same idle: the program's runs are then the spacing apart, and no
    # target runs warm while another runs cold.
    gap = -(-QUERY_GAP_MS // len(order))
    times = {c: [] for c in order}
    texts = {c: {} for c in order}
    round_ratio = []
    handles_runs = None
    for r in range(a.rounds):
        this_round = {c: [] for c in order}
        for _ in range(a.per_round):
            for cap in order:
                t, tx, h = b.runs(cap, 1, gap)
                this_round[cap] += t
                for k, v in tx.items():
                    texts[cap][k] = texts[cap].get(k, 0) + v
                if cap == PROGRAM:
                    handles_runs = h
        med = {}
        for cap in order:
            times[cap] += this_round[cap]
            med[cap] = statistics.median(this_round[cap]) if this_round[cap] else None
        base = FETCH[a.fetch[0]]
        if med[PROGRAM] and med[base]:
            round_ratio.append(med[PROGRAM] / med[base])
        log("sync round %d: %s" % (r + 1, {k: (round(v, 2) if v else v) for k, v in med.items()}))
    mem_after = private_dirty_kib(b.pid(PROGRAM))
    fds_after = len(os.listdir("/proc/%d/fd" % b.pid(PROGRAM)))
    mem_window_after = private_dirty_kib(b.pid(WINDOW))
    mem_fetch_after = {t: private_dirty_kib(b.pid(FETCH[t])) for t in a.fetch}

    # Reply's last byte to the clock-set call, from the traced build's own
    # trace, in place of the shipped program once everything else is measured.
    r2s = []
    if a.traced_exe:
        b.stop(PROGRAM)
        wtrace = "Z:" + b.trace.replace("/", "\\")
        if b.start(PROGRAM, [a.traced_exe], dict(sb.env, ZV_TRACE=wtrace)) is None:
            raise RuntimeError("traced build: no tray icon")
        b.runs(PROGRAM, 3)
        open(b.trace, "w").close()  # the warm-up's trace lines are not counted
        for r in range(a.rounds):
            b.runs(PROGRAM, a.per_round)
    if os.path.exists(b.trace):
        shutil.copy(b.trace, os.path.join(a.work, "trace-last.txt"))
        with open(b.trace) as f:
            for line in f:
                m = re.match(r"reply_to_set_us (\d+)", line)
                if m:
                    r2s.append(int(m.group(1)) / 1000.0)

    # ---- the table
    size = os.path.getsize(a.exe)
    prog_mem = statistics.median(mem[PROGRAM])
    win_mem = statistics.median(mem[WINDOW])
    base = FETCH[a.fetch[0]]
    pm, bm = statistics.median(times[PROGRAM]), statistics.median(times[base])
    f = lambda v, d=1: "n/a" if v is None else ("%.*f" % (d, v))
    rows.append(("build", a.arch, "", "the 32-bit program is the product; the host's Wine runs this one"))
    rows.append(("exe size", "%d KiB" % (size // 1024), "", "target <= 512 KiB"))
    rows.append(("idle Private_Dirty (after start)", "%d KiB" % prog_mem, "%d KiB" % win_mem,
                 "ratio %.3f (target <= 1.05)" % (prog_mem / win_mem)))
    rows.append(("Private_Dirty after %d runs" % (len(times[PROGRAM]) + 3), "%d KiB" % mem_after,
                 "%d KiB" % mem_window_after, "ratio %.3f" % (mem_after / mem_window_after)))
    for t in a.fetch:
        rows.append(("  fetch floor (%s) after as many runs" % t, "", "%d KiB" % mem_fetch_after[t], ""))
    rows.append(("idle CPU ticks over %d s" % a.idle, "%d" % idle[PROGRAM][0], "%d" % idle[WINDOW][0],
                 "target 0"))
    rows.append(("idle context switches over %d s" % a.idle, "%d" % idle[PROGRAM][1], "%d" % idle[WINDOW][1],
                 "all threads"))
    rows.append(("start-up to tray icon, median ms", f(statistics.median(start[PROGRAM])),
                 f(statistics.median(start[WINDOW])), "%d rounds" % a.start_rounds))
    for t in a.fetch:
        fm = statistics.median(times[FETCH[t]])
        rows.append(("sync run click to final text, median ms (floor: %s)" % t, f(pm, 2), f(fm, 2),
                     "ratio %.3f%s" % (pm / fm, " (target <= 2)" if t == a.fetch[0] else "")))
    rows.append(("  median of per-round ratios (floor: %s)" % a.fetch[0], "", "",
                 f(statistics.median(round_ratio), 3)))
    rows.append(("reply last byte to clock set, p50 / p99 ms", "%s / %s" % (f(pct(r2s, 50), 3), f(pct(r2s, 99), 3)),
                 "", "%d runs of the win32-traced build (target p99 <= 1)" % len(r2s)))
    m = re.search(r"runs=(\d+) p50=([\d.]+) p99=([\d.]+)", a.sim or "")
    if m:
        rows.append(("  same in the sim (this source), p50 / p99 ms",
                     "%.4f / %.4f" % (float(m.group(2)) / 1000, float(m.group(3)) / 1000), "",
                     "%s runs, seam calls wrapped" % m.group(1)))
    rows.append(("handles: idle / after runs", "%s / %s" % (handles_idle, handles_runs), "",
                 "the system's handle table"))
    rows.append(("Linux fds: idle / after runs", "%d / %d" % (fds_idle, fds_after), "", ""))
    rows.append(("final texts", ", ".join("%s x%d" % kv for kv in texts[PROGRAM].items()), "", ""))

    head = ("measure", os.path.basename(a.exe), "floor", "")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(4)]
    out = ["| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |",
           "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += ["| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |" for r in rows]
    print("\n".join(out), flush=True)

    for cap in list(b.procs):
        try:
            b.stop(cap)
        except Exception:  # the cleanup ends what is left
            pass
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--exe", required=True)
    p.add_argument("--traced-exe", help="the win32-traced build, for the reply-to-set figure")
    p.add_argument("--window", required=True, help="the bare-window floor")
    p.add_argument("--fetch-exe", required=True, help="the bare-fetch floor")
    p.add_argument("--driver", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--fetch", default="winsock,wininet,winsock-tray",
                   help="floors to fetch with; the first is the program's own transport")
    p.add_argument("--rounds", type=int, default=10)
    p.add_argument("--per-round", type=int, default=10)
    p.add_argument("--start-rounds", type=int, default=3)
    # Start-up leaves work behind it for a few seconds (the hide into the tray
    # alone blocks about 2 s under a bare X server): idle means after that.
    p.add_argument("--settle", type=float, default=8.0)
    p.add_argument("--idle", type=int, default=20)
    p.add_argument("--server1", default="time.nist.gov")
    p.add_argument("--server2", default="time-a-g.nist.gov")
    p.add_argument("--sim", help="the line zv_bench_sim printed")
    p.add_argument("--inside", action="store_true")
    a = p.parse_args()
    for k in ("exe", "window", "fetch_exe", "driver", "work"):
        setattr(a, k, os.path.abspath(getattr(a, k)))
    if a.traced_exe:
        a.traced_exe = os.path.abspath(a.traced_exe)
    a.arch = run_case.exe_arch(a.exe)
    run_case.use_wine(a.arch, a.work)
    if not a.inside:
        run_case.ensure_template(a.work)
        os.execvp("unshare", ["unshare", "-mn", "--propagation", "private", sys.executable,
                              os.path.abspath(__file__), "--inside"] + sys.argv[1:])
    a.fetch = a.fetch.split(",")
    ns = argparse.Namespace(work=a.work, server1=a.server1, server2=a.server2, driver=a.driver,
                            artifacts=os.path.join(a.work, "artifacts"), arch=a.arch)
    sb = run_case.Sandbox(ns, "bench")
    sb.failures = 1  # keep the work folder for a look unless all went well
    try:
        sb.setup()
        run(sb, a)
        sb.failures = 0
    finally:
        sb.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
