#!/usr/bin/env python3
"""Runs one end-to-end case of the shipped program under Wine and Xvfb, in a private mount and network namespace."""

import argparse
import datetime
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "daytime_fixture.py")

SETTINGS_KEY = r"Software\Razeduru Zavavizu"
RUN_KEY = r"Software\Microsoft\Windows\CurrentVersion\Run"
RUN_VALUE = "DurazOrovaro"
# Where a run keeps the anchor of one server's word: what it holds depends on the run.
ANCHOR_KEYS = ("Options\\ConfirmedSetTime", "Options\\UnconfirmedShift")


def without_anchor(settings):
    """The settings but the anchor's keys."""
    return {k: v for k, v in settings.items() if k not in ANCHOR_KEYS}
SYNCING = "Synchronizing; please wait..."
OK = "Successful synchronization!"
ADDR1, ADDR2 = "127.0.0.2", "127.0.0.3"
STAMP = re.compile(r"^(\d{1,2})/(\d{1,2})/(\d\d)  (\d{1,2}):(\d\d):(\d\d)\.(\d{3}) (AM|PM)$")

WINE_ENV = {
    "WINEDEBUG": "-all",
    # No installer dialogs for .NET or the HTML engine: the program needs neither.
    "WINEDLLOVERRIDES": "mscoree,mshtml=",
    # Local time differs from UTC, so that a time shown in UTC would be caught.
    "TZ": "Asia/Kolkata",
}


def log(msg):
    print(msg, flush=True)


# ---------------------------------------------------------------- Wine's tools

# A Wine tool can fail while the prefix's wineserver is slow to answer (a
# machine with every core busy): such a refusal is tried again, so that a
# loaded machine gives the verdict an idle one gives. A tool that truly
# fails fails every time.
WINE_TRIES = 5
WINE_RETRY_PAUSE_S = 1.0


def run_wine_tool(args, env, timeout=60, tries=WINE_TRIES, pause=WINE_RETRY_PAUSE_S, run=None):
    """Runs `wine ARGS` until it exits with 0, `tries` times at most; its
    last exit code and how many runs it took."""
    run = run or subprocess.run
    code = None
    for n in range(1, tries + 1):
        try:
            code = run(["wine"] + list(args), env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            code = None
        if code == 0:
            return 0, n
        if n < tries:
            time.sleep(pause * n)
    return code, tries


def reg_file_text(values):
    """A REGEDIT4 file setting `values`: (key, name, value) with the key's
    full hive name, the value a str (REG_SZ) or an int (REG_DWORD)."""
    keys = {}
    for key, name, value in values:
        keys.setdefault(key, []).append((name, value))
    out = ["REGEDIT4", ""]
    for key, named in keys.items():
        out.append("[%s]" % key)
        for name, value in named:
            quoted = '"%s"' % name.replace("\\", "\\\\").replace('"', '\\"')
            if isinstance(value, int):
                out.append("%s=dword:%08x" % (quoted, value))
            else:
                out.append('%s="%s"' % (quoted, value.replace("\\", "\\\\").replace('"', '\\"')))
        out.append("")
    return "\r\n".join(out) + "\r\n"


def import_registry(values, folder, env, run=None):
    """Sets `values` (see reg_file_text) in the prefix of `env` in one
    `reg import`; its exit code and how many runs it took."""
    path = os.path.join(folder, "settings-%d.reg" % time.monotonic_ns())
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(reg_file_text(values))
    # The prefix's Z: drive is the Unix root.
    return run_wine_tool(["reg", "import", "Z:" + path.replace("/", "\\")], env, run=run)


# ---------------------------------------------------------------- which Wine

# Debian's 64-bit loader; another folder holding wine64 and wineserver64 can
# stand in for it (ZV_WINE64_DIR).
WINE64_DIR = os.environ.get("ZV_WINE64_DIR", "/usr/lib/wine")


def exe_arch(path):
    """win32 or win64, from the machine field of a Windows program's header."""
    with open(path, "rb") as f:
        head = f.read(4096)
    at = int.from_bytes(head[0x3C:0x40], "little")
    machine = int.from_bytes(head[at + 4:at + 6], "little")
    return {0x14C: "win32", 0x8664: "win64"}[machine]


def use_wine(arch, work):
    """Every Wine call of this process and its children goes to the loader
    for `arch`. Debian's `wine` picks the 32-bit loader whenever it is
    installed, and a prefix that names no arch is made 64-bit wherever the
    64-bit Wine is installed too: both are said here, not left to chance."""
    os.environ["WINEARCH"] = arch
    if arch != "win64":
        os.environ.pop("WINELOADER", None)
        return
    loader = os.path.join(WINE64_DIR, "wine64")
    server = os.path.join(WINE64_DIR, "wineserver64")
    shims = os.path.join(work, "wine64-bin")
    os.makedirs(shims, exist_ok=True)
    for name, target in (("wine", '"%s"' % loader), ("wineboot", '"%s" wineboot' % loader),
                         ("wineserver", '"%s"' % server)):
        path = os.path.join(shims, name)
        text = "#!/bin/sh\nexec %s \"$@\"\n" % target
        if not os.path.exists(path) or open(path).read() != text:
            with open(path + ".new", "w") as f:
                f.write(text)
            os.chmod(path + ".new", 0o755)
            os.replace(path + ".new", path)
    os.environ["WINELOADER"] = loader
    if not os.environ.get("PATH", "").startswith(shims + os.pathsep):
        os.environ["PATH"] = shims + os.pathsep + os.environ.get("PATH", "")


def parse_stamp(text):
    """The local date-time a time-stamp text stands for, or None."""
    m = STAMP.match(text)
    if not m:
        return None
    mo, da, yr, hh, mi, ss, ms, ampm = m.groups()
    hour = int(hh)
    if not 1 <= hour <= 12:
        return None
    hour = hour % 12 + (12 if ampm == "PM" else 0)
    try:
        return datetime.datetime(2000 + int(yr), int(mo), int(da), hour, int(mi), int(ss),
                                 int(ms) * 1000)
    except ValueError:
        return None


# ---------------------------------------------------------------- processes


def children(pid):
    """The Linux processes whose parent is `pid`."""
    out = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/stat" % d) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        out.append(int(d))
            except (OSError, IndexError, ValueError):
                pass
    return out


def wine_pid(popen, exe):
    """The Linux process that runs `exe`: the started one or one of its descendants."""
    name = os.path.basename(exe).lower().encode()
    todo = [popen.pid]
    while todo:
        pid = todo.pop()
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if name in f.read().lower():
                    return pid
        except OSError:
            pass
        todo += children(pid)
    raise RuntimeError("no process runs " + exe)


# ---------------------------------------------------------------- the prefix


def make_template(work):
    """One Wine prefix per test run, copied (or overlaid) for every case."""
    tpl = os.path.join(work, "template")
    shutil.rmtree(tpl, ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, WINEPREFIX=tpl, **WINE_ENV)
    env.pop("DISPLAY", None)
    subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120, check=True)
    # Xvfb runs no window manager; unmanaged, Wine draws the frames itself,
    # so the screenshots show the title bar and border.
    code, _ = import_registry([(r"HKEY_CURRENT_USER\Software\Wine\X11 Driver", "Managed", "N")],
                              work, env)
    if code != 0:
        raise SystemExit("the template's registry could not be set up")
    subprocess.run(["wineserver", "-w"], env=env, timeout=60)
    if not os.path.exists(os.path.join(tpl, "user.reg")):
        raise SystemExit("wineboot made no prefix")
    open(os.path.join(tpl, ".zv-ready"), "w").close()


def ensure_template(work):
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "template.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(work, "template", ".zv-ready")):
            make_template(work)


# ---------------------------------------------------------------- the sandbox


class Sandbox:
    """Everything one case starts, so that it can all be ended by pid."""

    def __init__(self, args, case):
        self.a = args
        self.case = case
        self.dir = os.path.join(args.work, case)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.procs = []
        self.failures = 0
        self.overlay = None
        self.env = None
        self.fixture = None
        self.fixture_log = os.path.join(self.dir, "fixture.log")
        self.release = os.path.join(self.dir, "release")
        self.display = None
        self.servers = None  # the folder of server_folder(), made on first use
        self.server_folders = {}

    # -- setup and cleanup

    def setup(self):
        hosts = os.path.join(self.dir, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost\n%s %s\n%s %s\n" % (
                ADDR1, self.a.server1, ADDR2, self.a.server2))
        subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

        prefix = os.path.join(self.dir, "prefix")
        os.makedirs(prefix)
        tpl = os.path.join(self.a.work, "template")
        upper, wdir = os.path.join(self.dir, "upper"), os.path.join(self.dir, "ovwork")
        os.makedirs(upper)
        os.makedirs(wdir)
        r = subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                            "lowerdir=%s,upperdir=%s,workdir=%s" % (tpl, upper, wdir), prefix],
                           stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            self.overlay = prefix
        else:
            # No overlayfs here: a plain copy is slower but the same.
            os.rmdir(prefix)
            shutil.copytree(tpl, prefix, symlinks=True)
        self.prefix = prefix

        # Xvfb picks a free display itself; two cases starting at once can
        # pick the same one, and the loser ends without naming any: again.
        number = ""
        for _ in range(5):
            rfd, wfd = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1024x768x24",
                                     "-nolisten", "tcp"], pass_fds=(wfd,),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(wfd)
            with os.fdopen(rfd) as f:
                number = f.readline().strip()
            if number:
                self.procs.append(xvfb)
                break
            xvfb.wait()
            time.sleep(0.2)
        if not number:
            raise RuntimeError("Xvfb named no display")
        self.display = ":" + number
        self.env = dict(os.environ, WINEPREFIX=prefix, DISPLAY=self.display, **WINE_ENV)
        os.environ["TZ"] = WINE_ENV["TZ"]
        time.tzset()
        # One server for the whole case, so that every wine call starts fast.
        subprocess.run(["wineserver", "-p"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        log("sandbox: display %s, prefix %s" % (self.display, prefix))

    def cleanup(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(5)
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=30)
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=30)
        if self.overlay:
            subprocess.run(["umount", self.overlay])
        if self.servers:
            if self.failures:
                # Kept with the case's own files for the failure's record.
                shutil.copytree(self.servers, os.path.join(self.dir, "servers"), symlinks=True,
                                dirs_exist_ok=True)
            shutil.rmtree(self.servers, ignore_errors=True)
        if self.failures == 0:
            shutil.rmtree(self.dir, ignore_errors=True)

    # -- helpers for the cases

    def check(self, ok, what):
        log(("ok:   " if ok else "FAIL: ") + what)
        if not ok:
            self.failures += 1
        return ok

    def drv(self, *args, timeout=60):
        # Files, not pipes: Wine's helper processes that a call starts inherit
        # its output and would keep a pipe open long after the call ended.
        # The driver says why each of its failures fails; a failure with nothing said is
        # Wine not starting it (seen on loaded machines), so its command never ran and is
        # asked again, as a refused Wine tool is.
        for n in range(1, WINE_TRIES + 1):
            with open(os.path.join(self.dir, "drv.out"), "w+b") as o, \
                    open(os.path.join(self.dir, "drv.err"), "w+b") as e:
                r = subprocess.run(["wine", self.a.driver] + [str(x) for x in args],
                                   env=self.env, stdout=o, stderr=e, timeout=timeout)
                o.seek(0)
                e.seek(0)
                out = o.read().decode("latin-1").replace("\r\n", "\n")
                err = e.read().decode("latin-1").strip()
            if r.returncode == 0 or out or err or n == WINE_TRIES:
                break
            log("  driver %s: exit code %d, nothing said; asked again" % (" ".join(map(str, args)), r.returncode))
            time.sleep(WINE_RETRY_PAUSE_S * n)
        if out.endswith("\n"):
            out = out[:-1]
        if err:
            log("  driver %s: %s" % (" ".join(map(str, args)), err))
        elif r.returncode != 0 and not out:
            # The driver says why it fails; silence means Wine did not start it.
            log("  driver %s: exit code %d, nothing said" % (" ".join(map(str, args)), r.returncode))
        return r.returncode, out

    def drv_start(self, *args):
        """A driver call left running beside the case's next steps."""
        n = len(self.procs)
        out = os.path.join(self.dir, "drv-bg%d.out" % n)
        with open(out, "wb") as o, open(os.devnull, "wb") as e:
            p = subprocess.Popen(["wine", self.a.driver] + [str(x) for x in args],
                                 env=self.env, stdout=o, stderr=e)
        self.procs.append(p)
        return p, out

    def drv_output(self, handle):
        with open(handle[1], "rb") as f:
            return f.read().decode("latin-1").replace("\r\n", "\n").strip("\n")

    def drv_finish(self, handle, timeout):
        p, _ = handle
        try:
            code = p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait(5)
            code = None
        return code, self.drv_output(handle)

    def wine(self, *args, timeout=60):
        """A Wine tool in the case's prefix, such as reg, that must succeed;
        tried again while Wine refuses (run_wine_tool)."""
        code, runs = run_wine_tool(args, self.env, timeout)
        if runs > 1:
            log("  wine %s: %d runs" % (" ".join(args), runs))
        return self.check(code == 0, "wine " + " ".join(args))

    def set_registry(self, values):
        """Sets `values` (key, name, value; see reg_file_text) in the prefix
        in one import, tried again while Wine refuses."""
        code, runs = import_registry(values, self.dir, self.env)
        if runs > 1:
            log("  reg import: %d runs" % runs)
        return self.check(code == 0, "registry set up: %s" % ", ".join(
            "%s\\%s=%r" % (k, n, v) for k, n, v in values))

    def text(self, name):
        rc, out = self.drv("text", name)
        return out if rc == 0 else None

    def wait_text(self, name, want, secs):
        rc, out = self.drv("wait-text", name, want, secs, timeout=secs + 30)
        return self.check(rc == 0, "%s becomes %r (last %r)" % (name, want, out))

    def state(self):
        rc, out = self.drv("state")
        return dict(kv.split("=") for kv in out.split()) if rc == 0 else {}

    def wait_state(self, key, value, secs):
        end = time.monotonic() + secs
        st = {}
        while time.monotonic() < end:
            st = self.state()
            if st.get(key) == value:
                return st
            time.sleep(0.2)
        return st

    def settings(self, path=SETTINGS_KEY):
        """The REG_SZ values below HKCU\\path, keyed by their path below it."""
        rc, out = self.drv("reg-dump", path)
        vals = {}
        if rc == 0:
            for line in out.split("\n"):
                if "=" in line:
                    k, v = line.split("=", 1)
                    vals[k[len(path) + 1:]] = v
        return vals

    def server_folder(self, name):
        """A new folder `name` for a server that drops to a user of its own
        (chronyd): it must read its files and write its own there, wherever
        the checkout lies, and a folder above it may let only its owner in
        (one made by mktemp -d, say). So it lies in a folder of this case's
        own under /tmp, which every user may enter, not under the case's
        folder. Everything written into it must be readable by all."""
        if self.servers is None:
            self.servers = tempfile.mkdtemp(prefix="zv-e2e-%s-" % self.case, dir="/tmp")
            os.chmod(self.servers, 0o755)
        folder = os.path.join(self.servers, name)
        os.makedirs(folder)
        os.chmod(folder, 0o777)
        self.server_folders[name] = folder
        return folder

    def start_fixture(self, modes, addrs=(ADDR1, ADDR2), hold=40, max_conn=8, addr_modes=None):
        ready = os.path.join(self.dir, "fixture.ready")
        lifetime = max(110, self.a.deadline + 10)
        p = subprocess.Popen([sys.executable, FIXTURE, "--modes", ",".join(modes),
                              "--log", self.fixture_log, "--release", self.release,
                              "--hold", str(hold), "--lifetime", str(lifetime),
                              "--max-conn", str(max_conn), "--ready", ready]
                             + sum((["--addr", a] for a in addrs), [])
                             + sum((["--addr-mode", "%s=%s" % m]
                                    for m in sorted((addr_modes or {}).items())), []),
                             stdout=subprocess.DEVNULL)
        return self.started(p, ready, "the fixture")

    def started(self, p, ready, what):
        """`p`, a helper process of the case's, once it has made its `ready` file."""
        self.procs.append(p)
        for _ in range(100):
            if os.path.exists(ready):
                return p
            time.sleep(0.05)
        raise RuntimeError(what + " did not start")

    def fixture_events(self):
        try:
            with open(self.fixture_log) as f:
                return [l.split() for l in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def connections(self):
        return [e for e in self.fixture_events() if e[0] == "connect"]

    def wait_connection(self, n, secs):
        end = time.monotonic() + secs
        while time.monotonic() < end:
            if len(self.connections()) >= n:
                return True
            time.sleep(0.05)
        return False

    def start_app(self, exe=None):
        exe = exe or self.a.exe
        if not exe or not (os.path.exists(exe) or exe.startswith("C:")):
            raise RuntimeError("no program to start: %s" % exe)
        p = subprocess.Popen(["wine", exe], env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def start_ready(self, status="Ready", exe=None):
        """Start the program and wait until start-up has shown its status."""
        p = self.start_app(exe)
        rc, hwnd = self.drv("find", 30)
        self.check(rc == 0, "main window found by its caption")
        if rc != 0:
            raise RuntimeError("no window")
        self.wait_text("Label1", status, 30)
        return p, hwnd

    def ended(self, proc, secs):
        try:
            proc.wait(secs)
            return True
        except subprocess.TimeoutExpired:
            return False

    def screenshot(self, name):
        os.makedirs(self.a.artifacts, exist_ok=True)
        path = os.path.join(self.a.artifacts, name)
        r = subprocess.run(["import", "-display", self.display, "-window", "root", path],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
        self.check(r.returncode == 0, "screenshot saved to " + path)

    def stamp_near(self, name, text, target, slack_s):
        t = parse_stamp(text or "")
        ok = t is not None and abs((t - target).total_seconds()) <= slack_s
        return self.check(ok, "%s %r is a time stamp within %d s of %s" % (
            name, text, slack_s, target.strftime("%m/%d/%y %H:%M:%S")))


# ---------------------------------------------------------------- the cases

class Deadline(Exception):
    pass


def on_deadline(signum, frame):
    raise Deadline("signal %d" % signum)


def inside(args):
    from cases import CASES
    # Our own deadline, short of the test's, and ctest's SIGTERM both end the
    # case through the cleanup below, so nothing it started outlives it.
    signal.signal(signal.SIGALRM, on_deadline)
    signal.signal(signal.SIGTERM, on_deadline)
    signal.alarm(args.deadline)
    sb = Sandbox(args, args.case)
    try:
        sb.setup()
        CASES[args.case](sb)
    except Exception as e:  # a broken step is a failed case, with its reason
        sb.check(False, "case raised %s: %s" % (type(e).__name__, e))
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        if sb.failures and sb.display:
            try:
                sb.screenshot(args.case + "-failed.png")
            except (OSError, subprocess.SubprocessError):
                pass
        for e in sb.fixture_events():
            log("  fixture: " + " ".join(e))
        sb.cleanup()
    log("%s: %s" % (args.case, "passed" if sb.failures == 0 else "%d failed" % sb.failures))
    return 0 if sb.failures == 0 else 1


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--case")
    p.add_argument("--make-template", action="store_true")
    p.add_argument("--exe")
    p.add_argument("--driver")
    p.add_argument("--work", required=True)
    p.add_argument("--artifacts")
    p.add_argument("--server1", default="time.nist.gov")
    p.add_argument("--server2", default="time-a-g.nist.gov")
    p.add_argument("--inside", action="store_true")
    p.add_argument("--deadline", type=int, default=105, help="seconds for one case")
    p.add_argument("--count", type=int, help="runs for the cases that repeat one")
    p.add_argument("--setup", help="the setup program")
    p.add_argument("--standin-setup", dest="standin_setup",
                   help="the setup program with a recording stand-in for the clock service's program")
    p.add_argument("--schtasks", help="the recording stand-in for schtasks.exe")
    p.add_argument("--launch", help="runs a Windows command line as given")
    p.add_argument("--arch", choices=("win32", "win64"),
                   help="the build under test; by default the --exe's own")
    a = p.parse_args()
    a.work = os.path.abspath(a.work)
    a.arch = a.arch or (exe_arch(a.exe) if a.exe and os.path.exists(a.exe) else "win32")
    use_wine(a.arch, a.work)
    if a.make_template:
        os.makedirs(a.work, exist_ok=True)
        with open(os.path.join(a.work, "template.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            make_template(a.work)
        return 0
    from cases import CASES
    if a.case not in CASES:
        p.error("unknown case %r; cases: %s" % (a.case, ", ".join(sorted(CASES))))
    if a.inside:
        return inside(a)
    if not a.driver or not os.path.exists(a.driver):
        log("missing driver %s" % a.driver)
        return 1
    ensure_template(a.work)
    a.artifacts = a.artifacts or os.path.join(a.work, "artifacts")
    cmd = ["unshare", "-mn", "--propagation", "private", sys.executable,
           os.path.abspath(__file__), "--inside", "--case", a.case, "--work", a.work,
           "--artifacts", a.artifacts, "--server1", a.server1, "--server2", a.server2,
           "--driver", a.driver, "--deadline", str(a.deadline), "--arch", a.arch]
    if a.count:
        cmd += ["--count", str(a.count)]
    if a.exe:
        cmd += ["--exe", a.exe]
    for opt in ("setup", "standin_setup", "schtasks", "launch"):
        if getattr(a, opt):
            cmd += ["--" + opt.replace("_", "-"), getattr(a, opt)]
    sys.stdout.flush()
    # Replaced, not waited for: a signal for this test reaches the case itself.
    os.execvp(cmd[0], cmd)


if __name__ == "__main__":
    sys.exit(main())
