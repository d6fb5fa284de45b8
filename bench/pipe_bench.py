#!/usr/bin/env python3
"""The tray's daytime run through the clock service's pipe beside its run in its own process,
and the idle service beside a bare service floor, under Wine in the e2e sandbox. Not in CI.

    cmake --build --preset win32 --target zv_bench zv_bench_service zv_pipe_probe
    python3 bench/pipe_bench.py --build build/win32 [--pairs 20]

One sandbox, one daytime server, one tray: each pair is a click with the
service running (the tray its client) and a click with it stopped (the tray
sets the clock itself), every click after the same 4.4 s idle.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import bench  # noqa: E402
import run_case  # noqa: E402
import service_cases as sv  # noqa: E402
from nts_cases import protected_folder  # noqa: E402

FLOOR = "ZavavizuBenchFloor"


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def linux_pid(sb, name):
    """The Linux process that runs `name` in this sandbox's prefix: others' sandboxes run
    programs of the same name at the same time."""
    name = name.lower().encode()
    mine = b"WINEPREFIX=" + sb.prefix.encode()
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/cmdline" % d, "rb") as f:
                    if name not in f.read().lower():
                        continue
                with open("/proc/%s/environ" % d, "rb") as f:
                    if mine in f.read().split(b"\0"):
                        return int(d)
            except OSError:
                pass
    raise RuntimeError("no process of this sandbox runs " + name.decode())


def sc(sb, *args):
    return subprocess.run(["wine", "sc"] + list(args), env=sb.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=60).returncode


def idle(pid, secs):
    t0, w0 = bench.cpu_ticks(pid), bench.wakeups(pid)
    time.sleep(secs)
    return bench.cpu_ticks(pid) - t0, bench.wakeups(pid) - w0


def run(sb, a):
    b = bench.Bench(sb, a)
    ready = os.path.join(sb.dir, "server.ready")
    srv = subprocess.Popen([sys.executable, bench.SERVER, "--addr", run_case.ADDR1, "--addr", run_case.ADDR2,
                            "--ready", ready])
    sb.procs.append(srv)
    while not os.path.exists(ready):
        time.sleep(0.05)

    # The tray's idle before any service is installed: it then looks for none.
    b.start(bench.PROGRAM, [a.exe])
    time.sleep(a.settle)
    res = {"tray_alone_pd": bench.private_dirty_kib(b.pid(bench.PROGRAM)),
           "tray_alone_threads": len(os.listdir("/proc/%d/task" % b.pid(bench.PROGRAM)))}
    b.stop(bench.PROGRAM)

    # The idle service beside the bare floor, both installed the same way.
    sv.no_start_run(sb)
    st = sv.installed(sb)
    _, win = protected_folder(sb, "ZvBenchFloor", [a.floor])
    sc(sb, "create", FLOOR, "binPath=", win + "\\" + os.path.basename(a.floor))
    sc(sb, "start", FLOOR)
    time.sleep(a.settle)
    spid, fpid = linux_pid(sb, "zavavizu-service.exe"), linux_pid(sb, os.path.basename(a.floor))
    log("service pid %s, floor pid %s" % (spid, fpid))
    res["service_idle"] = idle(spid, a.idle)
    res["floor_idle"] = idle(fpid, a.idle)
    res["service_pd"] = bench.private_dirty_kib(spid)
    res["floor_pd"] = bench.private_dirty_kib(fpid)

    # The tray, alternately the service's client and on its own.
    b.start(bench.PROGRAM, [a.exe])
    time.sleep(a.settle)
    res["tray_pd_idle"] = bench.private_dirty_kib(b.pid(bench.PROGRAM))
    res["tray_threads"] = len(os.listdir("/proc/%d/task" % b.pid(bench.PROGRAM)))
    watcher = sv.probe_start(sb, "watch", 30)
    time.sleep(1)
    t, tx, _ = b.runs(bench.PROGRAM, 1, bench.QUERY_GAP_MS)
    time.sleep(1)
    seen = sv.steps(sv.probe_lines(watcher))
    res["through_pipe_seen"] = any(s.startswith("Status ") for s in seen)
    log("warm-up through the service: %s %s; the service's steps: %s" % (t, tx, seen[-3:]))
    times = {"pipe": [], "own": []}
    texts = {"pipe": {}, "own": {}}
    ratios, cold = [], []
    for i in range(a.pairs):
        order = ("pipe", "own") if i % 2 == 0 else ("own", "pipe")
        got = {}
        for leg in order:
            if leg == "own":
                sc(sb, "stop", "Zavavizu")
                sv.wait_service(sb, sv.STOPPED, 20)
            else:
                if sv.service(sb).get("state") != sv.RUNNING:
                    sc(sb, "start", "Zavavizu")
                    sv.wait_service(sb, sv.RUNNING, 20)
                    time.sleep(2.5)  # the tray looks for the service every 2 s
                    # A fresh service's first run loads Winsock: timed apart,
                    # so that both legs' timed runs are of warm processes.
                    t, _, _ = b.runs(bench.PROGRAM, 1, bench.QUERY_GAP_MS)
                    cold += t
            t, tx, _ = b.runs(bench.PROGRAM, 1, bench.QUERY_GAP_MS)
            for k, v in tx.items():
                texts[leg][k] = texts[leg].get(k, 0) + v
            times[leg] += t
            got[leg] = t[0] if t else None
        if got["pipe"] and got["own"]:
            ratios.append(got["pipe"] / got["own"])
        log("pair %d: %s" % (i + 1, got))
    res["times"], res["texts"], res["ratios"], res["cold"] = times, texts, ratios, cold
    if sv.service(sb).get("state") != sv.RUNNING:
        sc(sb, "start", "Zavavizu")
        sv.wait_service(sb, sv.RUNNING, 20)
    time.sleep(a.settle)
    res["service_pd_after"] = bench.private_dirty_kib(linux_pid(sb, "zavavizu-service.exe"))
    res["tray_pd_after"] = bench.private_dirty_kib(b.pid(bench.PROGRAM))
    b.stop(bench.PROGRAM)
    sc(sb, "stop", FLOOR)

    # The tray's idle floor: the bare window, started as the tray was.
    b.start(bench.WINDOW, [a.window])
    time.sleep(a.settle)
    res["window_pd"] = bench.private_dirty_kib(b.pid(bench.WINDOW))
    b.stop(bench.WINDOW)
    report(res, a)


def report(r, a):
    p, o = r["times"]["pipe"], r["times"]["own"]
    med = lambda v: statistics.median(v) if v else float("nan")
    rows = [
        ("click to final text, median ms", "%.2f" % med(p), "%.2f" % med(o),
         "ratio %.3f (target <= 1.1)" % (med(p) / med(o))),
        ("  p10 / p90 ms", "%.2f / %.2f" % (bench.pct(p, 10), bench.pct(p, 90)),
         "%.2f / %.2f" % (bench.pct(o, 10), bench.pct(o, 90)), ""),
        ("  median of per-pair ratios", "", "", "%.3f over %d pairs" % (med(r["ratios"]), len(r["ratios"]))),
        ("  a fresh service's first run, median ms", "%.2f" % med(r["cold"]), "",
             "%d runs, untimed in the pairs" % len(r["cold"])),
        ("  final texts", ", ".join("%s x%d" % kv for kv in r["texts"]["pipe"].items()),
         ", ".join("%s x%d" % kv for kv in r["texts"]["own"].items()), ""),
        ("service idle: CPU ticks / wake-ups over %d s" % a.idle, "%d / %d" % r["service_idle"],
         "%d / %d" % r["floor_idle"], "floor: bare service (target 0 wake-ups)"),
        ("service idle Private_Dirty", "%d KiB" % r["service_pd"], "%d KiB" % r["floor_pd"],
         "ratio %.3f (target <= 1.1)" % (r["service_pd"] / r["floor_pd"])),
        ("service Private_Dirty after the runs", "%d KiB" % r["service_pd_after"], "", ""),
        ("tray idle Private_Dirty (service running)", "%d KiB" % r["tray_pd_idle"], "%d KiB" % r["window_pd"],
         "ratio %.3f (target <= 1.03); floor: bare window" % (r["tray_pd_idle"] / r["window_pd"])),
        ("tray idle Private_Dirty, no service installed", "%d KiB" % r["tray_alone_pd"], "%d KiB" % r["window_pd"],
         "ratio %.3f" % (r["tray_alone_pd"] / r["window_pd"])),
        ("tray threads: service running / none", "%d / %d" % (r["tray_threads"], r["tray_alone_threads"]), "", ""),
        ("tray Private_Dirty after the runs", "%d KiB" % r["tray_pd_after"], "", ""),
        ("warm-up run seen in the service's steps", "yes" if r["through_pipe_seen"] else "NO", "", ""),
    ]
    head = ("measure", "through the pipe / service", "in-process / floor", "")
    widths = [max(len(x[i]) for x in rows + [head]) for i in range(4)]
    out = ["| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |",
           "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += ["| " + " | ".join(c.ljust(w) for c, w in zip(x, widths)) + " |" for x in rows]
    print("\n".join(out), flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", required=True, help="the win32 build folder")
    p.add_argument("--pairs", type=int, default=20)
    p.add_argument("--settle", type=float, default=8.0)
    p.add_argument("--idle", type=int, default=20)
    p.add_argument("--inside", action="store_true")
    a = p.parse_args()
    B = os.path.abspath(a.build)
    a.exe = os.path.join(B, "zavavizu.exe")
    a.window = os.path.join(B, "bench", "zv_bench_window.exe")
    a.floor = os.path.join(B, "bench", "zv_bench_service.exe")
    a.driver = os.path.join(B, "bench", "zv_bench_driver.exe")
    a.work = os.path.join(B, "pipe-bench-work")
    a.arch = run_case.exe_arch(a.exe)
    run_case.use_wine(a.arch, a.work)
    if not a.inside:
        run_case.ensure_template(a.work)
        os.execvp("unshare", ["unshare", "-mn", "--propagation", "private", sys.executable,
                              os.path.abspath(__file__), "--inside"] + sys.argv[1:])
    probe = os.path.join(B, "tests", "e2e", "zv_pipe_probe.exe")
    sv.probe_cmd = lambda sb, *args: ["wine", probe] + [str(x) for x in args]
    ns = argparse.Namespace(work=a.work, server1="time.nist.gov", server2="time-a-g.nist.gov", driver=a.driver,
                            artifacts=os.path.join(a.work, "artifacts"), arch=a.arch, exe=a.exe)
    sb = run_case.Sandbox(ns, "pipe-bench")
    sb.failures = 1
    try:
        sb.setup()
        run(sb, a)
        sb.failures = 0
    finally:
        sb.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
