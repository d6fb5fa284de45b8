#!/usr/bin/env python3
"""The soak: N syncs of the shipped program under Wine, in the e2e sandbox, against a daytime server that writes its line and closes.

Every 500 runs (--every) it prints the Wine process's private memory
(Private_Dirty from /proc/PID/smaps), its handle count (entries of the
system's handle table owned by the process, as Wine's server keeps it), its
open Linux file descriptors, its threads, the run times and the final texts
seen.
Run it through bench/soak.sh.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench  # noqa: E402
from bench import run_case  # noqa: E402


def run(sb, a):
    b = bench.Bench(sb, a)
    ready = os.path.join(sb.dir, "server.ready")
    srv = subprocess.Popen([sys.executable, bench.SERVER, "--close-at-once", "--addr", run_case.ADDR1,
                            "--addr", run_case.ADDR2, "--ready", ready])
    sb.procs.append(srv)
    while not os.path.exists(ready):
        time.sleep(0.05)
    b.start(bench.PROGRAM, [a.exe])
    time.sleep(2)
    pid = b.pid(bench.PROGRAM)
    rows = [("runs", "Private_Dirty KiB", "handles", "fds", "threads", "median ms", "p99 ms", "max ms",
             "final texts")]
    rows.append(("0", str(bench.private_dirty_kib(pid)), str(b.handles(bench.PROGRAM)),
                 str(len(os.listdir("/proc/%d/fd" % pid))), str(len(os.listdir("/proc/%d/task" % pid))),
                 "", "", "", ""))
    print(" | ".join(rows[-1]), flush=True)
    done, texts_all, failed = 0, {}, 0
    while done < a.runs:
        n = min(a.every, a.runs - done)
        times, texts, handles = b.runs(bench.PROGRAM, n)
        done += n
        for k, v in texts.items():
            texts_all[k] = texts_all.get(k, 0) + v
        failed += sum(v for k, v in texts.items()
                      if k not in ("Successful synchronization!", "(click turned away, given again)"))
        rows.append((str(done), str(bench.private_dirty_kib(pid)), str(handles),
                     str(len(os.listdir("/proc/%d/fd" % pid))), str(len(os.listdir("/proc/%d/task" % pid))),
                     "%.2f" % statistics.median(times), "%.2f" % bench.pct(times, 99), "%.2f" % max(times),
                     ", ".join("%s x%d" % kv for kv in sorted(texts.items()))))
        print(" | ".join(rows[-1]), flush=True)
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    print()
    print("| " + " | ".join(h.ljust(w) for h, w in zip(rows[0], widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows[1:]:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    print("\n%d syncs, %d not successful; all final texts: %s" % (
        done, failed, ", ".join("%s x%d" % kv for kv in sorted(texts_all.items()))), flush=True)
    b.stop(bench.PROGRAM)
    return 0 if failed == 0 else 1


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--exe", required=True)
    p.add_argument("--driver", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--runs", type=int, default=5000)
    p.add_argument("--every", type=int, default=500)
    p.add_argument("--server1", default="time.nist.gov")
    p.add_argument("--server2", default="time-a-g.nist.gov")
    p.add_argument("--inside", action="store_true")
    a = p.parse_args()
    for k in ("exe", "driver", "work"):
        setattr(a, k, os.path.abspath(getattr(a, k)))
    a.arch = run_case.exe_arch(a.exe)
    run_case.use_wine(a.arch, a.work)
    print("soak of the %s build" % a.arch, flush=True)
    if not a.inside:
        run_case.ensure_template(a.work)
        os.execvp("unshare", ["unshare", "-mn", "--propagation", "private", sys.executable,
                              os.path.abspath(__file__), "--inside"] + sys.argv[1:])
    ns = argparse.Namespace(work=a.work, server1=a.server1, server2=a.server2, driver=a.driver,
                            artifacts=os.path.join(a.work, "artifacts"), arch=a.arch)
    sb = run_case.Sandbox(ns, "soak")
    sb.failures = 1
    rc = 1
    try:
        sb.setup()
        rc = run(sb, a)
        sb.failures = rc
    finally:
        sb.cleanup()
    return rc


if __name__ == "__main__":
    sys.exit(main())
