"""The setup program's end-to-end cases: silent installs, an upgrade over a running copy and from the
sign-in task's version, the clock service's side of the setup, and the uninstall, in the test's Wine
prefix.

The setup packs the clock service's program where the build has one. A setup of the tests' own packs a
recording stand-in in its place (service_standin.cpp), so the setup's side of the service shows
whatever the build holds."""

import os
import re
import shutil
import struct
import subprocess
import time

from run_case import HERE, OK, SETTINGS_KEY, RUN_KEY, RUN_VALUE, log, without_anchor
from sign_in_task import (unix, use_schtasks_standin, calls_of, schtasks_calls, task_registered,
                          task_name, task_definition, session_user, check_schtasks_call,
                          old_task_xml)

PROGRAM_DIR = "C:\\Program Files\\Zavavizu"
UNINST_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zavavizu"
SHORTCUT = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Zavavizu.lnk"
SETUP_DIR = "C:\\setup"
MACHINE_RUN_KEY = "HKLM\\" + RUN_KEY
SERVICE_KEY = "HKLM\\Software\\Razeduru Zavavizu\\Service"
SERVICE_RECORD = "C:\\service-record"

# What the running program stores at its shut-down, in the form it stores it.
SETTINGS = {"Data\\Status": "Time error!", "Data\\Before": "", "Data\\After": "",
            "Servers\\ServerSetting": "1", "HowOften\\Value": "3", "Options\\SyncAtStart": "0",
             "Options\\Protocol": "0"}


def version(sb):
    return re.match(r"zavavizu-(.+)-setup\.exe$", os.path.basename(sb.a.setup)).group(1)


def wine_out(sb, *args, timeout=60):
    """Output and exit code of a Wine command, through files (see Sandbox.drv)."""
    with open(os.path.join(sb.dir, "wine.out"), "w+b") as o:
        r = subprocess.run(["wine"] + list(args), env=sb.env, stdout=o,
                           stderr=subprocess.DEVNULL, timeout=timeout)
        o.seek(0)
        return r.returncode, o.read().decode("utf-8", "replace").replace("\r\n", "\n")


def launch(sb, line, secs=60):
    """Runs a Windows command line exactly as written; its exit code, or None."""
    code, out = wine_out(sb, sb.a.launch, line.encode("utf-8").hex(), str(secs * 1000),
                         timeout=secs + 30)
    return int(out.strip()) if code == 0 and out.strip().isdigit() else None


def reg_query(sb, key):
    """{name: (type, data)} of a key's values, or None when there is no such key."""
    code, out = wine_out(sb, "reg", "query", key)
    if code != 0:
        return None
    vals = {}
    for line in out.split("\n"):
        m = re.match(r"^    (.*?)    (REG_\w+)    (.*)$", line)
        if m:
            vals[m.group(1)] = (m.group(2), m.group(3))
    return vals


def prepare(sb, standin=False):
    """The recording schtasks.exe in place of Wine's, and the setup program on C:
    (with `standin`, the one that packs the service's recording stand-in)."""
    setup = sb.a.standin_setup if standin else sb.a.setup
    if not setup or not os.path.exists(setup):
        raise RuntimeError("no setup program: %s" % setup)
    use_schtasks_standin(sb)
    os.makedirs(unix(sb, SETUP_DIR), exist_ok=True)
    shutil.copy(setup, unix(sb, SETUP_DIR))
    sb.service = standin or has_service(sb)


def has_service(sb):
    """Whether the build's own setup packs the clock service's program."""
    return os.path.exists(os.path.join(os.path.dirname(sb.a.exe), "zavavizu-service.exe"))


def service_calls(sb):
    """What the service's stand-in recorded, run by run: {exe, cwd, args}."""
    d = unix(sb, SERVICE_RECORD)
    calls = []
    n = 0
    while os.path.exists(os.path.join(d, "%d.args" % n)):
        with open(os.path.join(d, "%d.args" % n), encoding="utf-8") as f:
            lines = f.read().split("\n")[:-1]
        calls.append({"exe": lines[0], "cwd": lines[1], "args": lines[2:]})
        n += 1
    return calls


def check_sign_in_start(sb, folder, on=True):
    """The start at sign-in of the program in `folder`: with the service, the
    machine's Run entry for every user and none of the user's beside it;
    without, the user's own entry."""
    from cases import reg_wide
    command = '"%s\\zavavizu.exe"' % folder
    kind = (reg_query(sb, MACHINE_RUN_KEY) or {}).get(RUN_VALUE, (None,))[0]
    machine = reg_wide(sb, MACHINE_RUN_KEY, RUN_VALUE)
    user = reg_wide(sb, RUN_KEY, RUN_VALUE)
    if not on:
        sb.check(machine is None and user != command, "no start at sign-in: %r, %r" % (machine, user))
    elif sb.service:
        sb.check(kind == "REG_SZ" and machine == command,
                 "the machine's Run entry starts it for every user: %s %r" % (kind, machine))
        sb.check(user is None, "and no entry of the user's starts it a second time: %r" % user)
    else:
        sb.check(machine is None, "no machine's Run entry without the service: %s" % (machine,))
        sb.check(user == command, "the user's Run entry starts it, quoted: %r" % user)


def setup_line(sb, *args):
    return " ".join(['"%s\\%s"' % (SETUP_DIR, os.path.basename(sb.a.setup))] + list(args))


def install(sb, *args, want=0):
    code = launch(sb, setup_line(sb, "/S", *args))
    sb.check(code == want, "silent setup %s ended with %d (%s)" % (" ".join(args), want, code))


def tray_on_its_own(sb):
    """The service the setup installed and started, stopped: the tray that starts next works
    on its own, from the user's store, as these cases check it (the tray as the service's
    client has cases of its own)."""
    import service_cases as sv
    sb.wine("sc", "stop", "Zavavizu")
    sb.check(sv.wait_service(sb, sv.STOPPED, 20).get("state") == sv.STOPPED, "the service is stopped")


def version_strings(path):
    """The values of a PE file's version record, by key."""
    with open(path, "rb") as f:
        data = f.read()
    found = {}
    for key in ("CompanyName", "ProductName", "ProductVersion", "FileVersion", "LegalCopyright"):
        i = data.find(key.encode("utf-16-le") + b"\0\0")
        if i < 0:
            continue
        i += 2 * len(key) + 2
        while data[i:i + 2] == b"\0\0":
            i += 2
        j = i
        while data[j:j + 2] != b"\0\0":
            j += 2
        found[key] = data[i:j].decode("utf-16-le")
    # The numeric file and product versions of the fixed record.
    i = data.find(struct.pack("<I", 0xFEEF04BD))
    if i >= 0:
        ms, ls, pms, pls = struct.unpack_from("<4I", data, i + 8)
        found["fixed"] = "%d.%d.%d.%d / %d.%d.%d.%d" % (
            ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF, pms >> 16, pms & 0xFFFF, pls >> 16,
            pls & 0xFFFF)
    return found


def shortcut_target(path):
    """The local path a shell link starts, from its LinkInfo record; None without one."""
    with open(path, "rb") as f:
        d = f.read()
    flags = struct.unpack_from("<I", d, 0x14)[0]
    off = 0x4C
    if flags & 1:  # an item id list comes first
        off += 2 + struct.unpack_from("<H", d, off)[0]
    if not flags & 2:
        return None
    _, _, info_flags, _, base, _, suffix = struct.unpack_from("<7I", d, off)
    if not info_flags & 1:
        return None
    text = lambda at: d[off + at:d.index(b"\0", off + at)].decode("latin-1")
    return text(base) + text(suffix)


def check_installed(sb, folder):
    """The program, its NTS module, the service's program where there is one,
    its uninstaller, the shortcut and the uninstall entry."""
    files = sorted(os.listdir(unix(sb, folder))) if os.path.isdir(unix(sb, folder)) else None
    want = ["uninstall.exe", "zavavizu-nts.dll", "zavavizu.exe"]
    if sb.service:
        want = ["uninstall.exe", "zavavizu-nts.dll", "zavavizu-service.exe", "zavavizu.exe"]
    sb.check(files == want, "installed in %s: %s" % (folder, files))
    nts = os.path.join(os.path.dirname(sb.a.exe), "zavavizu-nts.dll")
    for name, built in (("zavavizu.exe", sb.a.exe), ("zavavizu-nts.dll", nts)):
        got = unix(sb, folder + "\\" + name)
        with open(built, "rb") as a:
            same = os.path.exists(got) and open(got, "rb").read() == a.read()
        sb.check(same, "the installed %s is the one built" % name)
    lnk = unix(sb, SHORTCUT)
    target = shortcut_target(lnk) if os.path.exists(lnk) else None
    sb.check(target == folder + "\\zavavizu.exe",
             "the all-users Start-menu shortcut starts the program: %r" % target)
    entry = reg_query(sb, UNINST_KEY) or {}
    sz = lambda v: ("REG_SZ", v)
    want = {
        "DisplayName": sz("Zavavizu"),
        "DisplayVersion": sz(version(sb)),
        "Publisher": sz("Razeduru"),
        "DisplayIcon": sz(folder + "\\zavavizu.exe,0"),
        "InstallLocation": sz(folder),
        "UninstallString": sz('"%s\\uninstall.exe"' % folder),
        "QuietUninstallString": sz('"%s\\uninstall.exe" /S' % folder),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    }
    for name, value in want.items():
        sb.check(entry.get(name) == value, "uninstall entry %s = %s (%s)" % (
            name, value[1], entry.get(name)))
    kind, size = entry.get("EstimatedSize", ("?", "0x0"))
    kb = int(size, 16)
    want_kb = sum(os.path.getsize(unix(sb, folder + "\\" + n)) for n in files or []) // 1024
    sb.check(kind == "REG_DWORD" and abs(kb - want_kb) <= 2,
             "EstimatedSize is the folder's size, %d KB (%s %s)" % (want_kb, kind, size))


def run_value(sb):
    return sb.settings(RUN_KEY).get(RUN_VALUE)


# ------------------------------------------------------------------ install

def setup_silent(sb):
    prepare(sb)
    r = subprocess.run(["file", "-b", sb.a.setup], capture_output=True, text=True)
    if sb.a.arch == "win32":
        sb.check(r.stdout.startswith("PE32 executable") and "Intel 80386" in r.stdout,
                 "the setup program is a 32-bit PE32 executable: %s" % r.stdout.strip())
    else:
        log("skip: the shipped setup is 32-bit; the 64-bit build packs its own for this run")
        sb.check(r.stdout.startswith("PE32+ executable") and "x86-64" in r.stdout,
                 "the 64-bit build's setup is x86-64: %s" % r.stdout.strip())
    sb.check(version_strings(sb.a.setup) == version_strings(sb.a.exe) and
             version_strings(sb.a.exe).get("ProductVersion") == version(sb),
             "the setup carries the program's version record: %s" % version_strings(sb.a.setup))
    # An entry of the program's name into another folder, and another program's.
    sb.drv("reg-set", RUN_KEY, RUN_VALUE, '"C:\\Old\\zavavizu.exe"')
    sb.drv("reg-set", RUN_KEY, "SomethingElse", "C:\\other.exe")
    install(sb)
    check_installed(sb, PROGRAM_DIR)
    check_sign_in_start(sb, PROGRAM_DIR)
    run = sb.settings(RUN_KEY)
    sb.check(run.get("SomethingElse") == "C:\\other.exe", "another program's entry stays")
    sb.check(calls_of(sb, "/create") == [], "no task is made")
    sb.check(sb.settings() == {"Options\\Protocol": "1"},
             "setup wrote of the user's settings only NTP, a new install's: %s" % sb.settings())
    # The installed program works, by NTP.
    from ntp_cases import start_fixture as start_ntp_fixture
    start_ntp_fixture(sb, "ok")
    tray_on_its_own(sb)
    sb.start_ready(exe=PROGRAM_DIR + "\\zavavizu.exe")
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.wait_text("Label1", OK, 30)


def setup_no_autostart(sb):
    prepare(sb)
    folder = "C:\\Apps\\Zava Test"
    sb.drv("reg-set", RUN_KEY, RUN_VALUE, '"C:\\Old\\zavavizu.exe"')
    install(sb, "/AUTOSTART=0", "/D=" + folder)
    check_installed(sb, folder)
    sb.check(not os.path.isdir(unix(sb, PROGRAM_DIR)), "nothing in the default folder")
    creates = calls_of(sb, "/create")
    sb.check(creates == [], "no task registered: %s" % [c["args"] for c in creates])
    check_sign_in_start(sb, folder, on=False)
    sb.check(run_value(sb) == '"C:\\Old\\zavavizu.exe"', "the user's Run entry into another folder is left alone")
    sb.check(sb.settings() == {"Options\\Protocol": "1"},
             "of the program's settings only NTP, a new install's: %s" % sb.settings())
    # Made by the setup with Users' rights to read and run only: Wine, which
    # keeps no ACLs, turns that into a unix mode with nothing for others.
    for f in ("C:\\Apps", folder):
        mode = os.stat(unix(sb, f)).st_mode & 0o777
        sb.check(mode & 0o007 == 0, "%s was made with the protected rights (mode %o)" % (f, mode))


def setup_escaped_folder(sb):
    """A folder whose name holds an ampersand and more than one code page."""
    prepare(sb)
    folder = "C:\\R&D Время\\Zavavizu"
    install(sb, "/D=" + folder)
    check_sign_in_start(sb, folder)
    sb.check(os.path.exists(unix(sb, folder + "\\zavavizu.exe")), "installed there")


WELCOME = ("Zavavizu keeps this PC's clock right. It lives in the notification area by the clock "
           "and asks a NIST time server for the time every hour, or as often as you choose.")


def past_welcome(sb, title, shot=None):
    """The welcome page, which says what the program is; then Next."""
    out = wait_button(sb, title, "&Next >", 30)
    sb.check(out is not None and WELCOME in out, "the welcome page says what Zavavizu is: %r" % (out or "")[:300])
    if shot:
        sb.screenshot(shot)
    page(sb, "press", title, "&Next >")


def setup_license_page(sb):
    """Started by hand, the setup program opens on its welcome, then the license."""
    prepare(sb)
    sb.start_app(SETUP_DIR + "\\" + os.path.basename(sb.a.setup))
    past_welcome(sb, "Zavavizu Setup", "setup-welcome.png")
    wait_button(sb, "Zavavizu Setup", "I &Agree", 30)
    code, out = wine_out(sb, sb.a.launch, "controls", "Zavavizu Setup".encode("utf-8").hex(),
                         "30")
    controls = [r.split("\x1f", 1) for r in out.split("\x1e") if "\x1f" in r]
    sb.check(code == 0, "the setup window opened")
    shown = [t for c, t in controls if c.lower().startswith("richedit")]
    norm = lambda t: t.replace("\r\n", "\n").replace("\r", "\n").strip()
    with open(os.path.join(HERE, "..", "..", "LICENSE")) as f:
        license_text = norm(f.read())
    sb.check(len(shown) == 1 and norm(shown[0]) == license_text,
             "the license page shows the LICENSE file: %r" % [t[:40] for t in shown])
    sb.check(license_text.startswith("MIT License") and "Razeduru" in license_text,
             "the license is MIT's, Razeduru's")
    buttons = [t for c, t in controls if c == "Button"]
    sb.check("I &Agree" in buttons, "it asks for agreement: %s" % buttons)
    sb.screenshot("setup-license.png")
    sb.check(not os.path.exists(unix(sb, PROGRAM_DIR)), "nothing is installed before that")


# ------------------------------------------------------------------ upgrade

def setup_upgrade_running(sb):
    prepare(sb)
    install(sb)
    exe = unix(sb, PROGRAM_DIR + "\\zavavizu.exe")
    # An older build: the same program with other bytes, and an older version.
    with open(exe, "ab") as f:
        f.write(b"an older build")
    sb.wine("reg", "add", UNINST_KEY, "/v", "DisplayVersion", "/d", "0.9.0", "/f")
    # The new install chose NTP; the user then chooses daytime, a choice the
    # upgrade must keep.
    from ntp_cases import start_fixture as start_ntp_fixture
    start_ntp_fixture(sb, "ok")
    tray_on_its_own(sb)
    app, _ = sb.start_ready(exe=PROGRAM_DIR + "\\zavavizu.exe")
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.wait_text("Label1", OK, 30)
    sb.check(sb.drv("menu", "p", "d")[0] == 0, "Protocol, Daytime chosen")
    sb.check(sb.drv("select", "Combo1", 1)[0] == 0, "second server chosen")
    for _ in range(2):
        sb.drv("scroll", "VScroll1", "up")
    sb.check(sb.drv("wait-text", "Label7", "3", 10)[0] == 0, "the period is raised to 3")
    shown = {"Data\\Status": OK, "Data\\Before": sb.text("Label4"),
             "Data\\After": sb.text("Label5"), "Servers\\ServerSetting": "1",
             "HowOften\\Value": "3", "Options\\SyncAtStart": "0",
             "Options\\Protocol": "0", "Servers\\NtsServer": "0", "Options\\Welcomed": "1"}

    install(sb)
    sb.check(sb.ended(app, 5), "the running copy was closed")
    # Its own shut-down ran: what it showed is what it stored.
    stored = without_anchor(sb.settings())
    last_set = stored.pop("Data\\LastSet", "")
    sb.check(stored == shown, "it stored its state on closing: %s" % stored)
    sb.check(last_set.endswith(" " + sb.a.server1), "and the set behind its status: %r" % last_set)
    shown["Data\\LastSet"] = last_set
    with open(sb.a.exe, "rb") as a:
        sb.check(open(exe, "rb").read() == a.read(), "the program was replaced")
    entry = reg_query(sb, UNINST_KEY) or {}
    sb.check(entry.get("DisplayVersion") == ("REG_SZ", version(sb)),
             "the uninstall entry names the new version: %s" % (entry.get("DisplayVersion"),))
    check_sign_in_start(sb, PROGRAM_DIR)

    tray_on_its_own(sb)
    sb.start_ready(OK, exe=PROGRAM_DIR + "\\zavavizu.exe")
    sb.check(sb.text("Combo1") == sb.a.server2, "server 2 kept")
    sb.check(sb.text("Label7") == "3", "period 3 kept")
    sb.check(sb.text("Label5") == shown["Data\\After"], "the last times kept")
    sb.check(without_anchor(sb.settings()) == shown, "the settings are as they were")


# ---------------------------------------------------------------- uninstall

def run_uninstall(sb, extra=""):
    """The quiet uninstall line of the entry, waited for to its end."""
    quiet = (reg_query(sb, UNINST_KEY) or {}).get("QuietUninstallString", ("", ""))[1]
    line = quiet + extra
    code = launch(sb, line)
    sb.check(code == 0, "%s ended with 0 (%s)" % (line, code))
    # The uninstaller goes on from a copy of itself, so wait for its work.
    end = time.monotonic() + 40
    while time.monotonic() < end and (os.path.exists(unix(sb, PROGRAM_DIR)) or
                                      reg_query(sb, UNINST_KEY) is not None):
        time.sleep(0.5)


def uninstall(purge):
    def case(sb):
        prepare(sb)
        install(sb)
        for k, v in SETTINGS.items():
            sect, name = k.split("\\")
            sb.drv("reg-set", SETTINGS_KEY + "\\" + sect, name, v)
        tray_on_its_own(sb)
        app, _ = sb.start_ready("Time error!", exe=PROGRAM_DIR + "\\zavavizu.exe")
        # Chosen in the running copy: stored only if it is closed properly.
        sb.check(sb.drv("select", "Combo1", 0)[0] == 0, "first server chosen")
        time.sleep(0.5)
        # Set while it runs, since its start-up rewrites an entry to itself.
        entry = ("c:\\program files\\zavavizu\\zavavizu.exe" if not purge
                 else '"C:\\Other\\zavavizu.exe"')
        sb.drv("reg-set", RUN_KEY, RUN_VALUE, entry)
        sb.drv("reg-set", RUN_KEY, "SomethingElse", "C:\\other.exe")

        run_uninstall(sb, " /PURGE" if purge else "")
        sb.check(sb.ended(app, 5), "the running copy was closed")
        sb.check(not os.path.exists(unix(sb, PROGRAM_DIR)), "the program's folder is gone")
        sb.check(not os.path.exists(unix(sb, SHORTCUT)), "the shortcut is gone")
        sb.check(reg_query(sb, UNINST_KEY) is None, "the uninstall entry is gone")
        deletes = calls_of(sb, "/delete")
        sb.check(deletes == [], "no task to remove: %s" % [c["args"] for c in deletes])
        sb.check(RUN_VALUE not in (reg_query(sb, MACHINE_RUN_KEY) or {}), "no machine's Run entry is left")
        sb.check(reg_query(sb, SERVICE_KEY) is None, "no service key is left")
        run = sb.settings(RUN_KEY)
        if purge:
            sb.check(run.get(RUN_VALUE) == entry, "an entry into another folder stays: %s" % run)
        else:
            sb.check(RUN_VALUE not in run, "the entry into its folder is gone: %s" % run)
        sb.check(run.get("SomethingElse") == "C:\\other.exe", "another program's entry stays")
        stored = sb.settings()
        if purge:
            code, _ = sb.drv("reg-dump", SETTINGS_KEY)
            sb.check(stored == {} and code != 0, "/PURGE removed the settings: %s" % stored)
        else:
            # Beside them, what a shut-down stores: the NTS list's choice
            # and the set behind the status (none here).
            kept = dict(SETTINGS, **{"Servers\\ServerSetting": "0", "Servers\\NtsServer": "0",
                                     "Data\\LastSet": ""})
            sb.check(stored == kept, "the settings are kept, as it stored them: %s" % stored)
    return case


# ---------------------------------------------------------- folder and users

def nothing_written(sb, before_calls, what):
    """No file, entry, shortcut, task or setting from a refused setup."""
    sb.check(not os.path.exists(unix(sb, PROGRAM_DIR)), "%s: nothing in the default folder" % what)
    sb.check(reg_query(sb, UNINST_KEY) is None, "%s: no uninstall entry" % what)
    sb.check(not os.path.exists(unix(sb, SHORTCUT)), "%s: no shortcut" % what)
    calls = schtasks_calls(sb)[before_calls:]
    sb.check(calls == [], "%s: schtasks never ran: %s" % (what, [c["args"] for c in calls]))
    sb.check(sb.settings() == {}, "%s: no setting: %s" % (what, sb.settings()))
    sb.check(run_value(sb) == '"C:\\Old\\zavavizu.exe"', "%s: the Run entry is left alone" % what)


def setup_refuses_open_folder(sb):
    """An existing folder, or a program file in it, that others can change is
    refused: a silent setup ends with 2 and writes nothing. Wine keeps no ACLs
    and makes a DACL up from the unix mode: write for others gives Everyone
    the right to change it."""
    prepare(sb)
    sb.drv("reg-set", RUN_KEY, RUN_VALUE, '"C:\\Old\\zavavizu.exe"')
    folder = "C:\\Shared\\Zavavizu"
    path = unix(sb, folder)
    os.makedirs(path)
    with open(os.path.join(path, "notes.txt"), "w") as f:
        f.write("someone's file\n")
    # (what, the folder's mode, a program file already there and its mode)
    refused = [("a folder anyone can change", 0o777, None),
               ("a program file anyone can change", 0o755, 0o666)]
    for what, mode, exe_mode in refused:
        os.chmod(path, mode)
        exe = os.path.join(path, "zavavizu.exe")
        if exe_mode is not None:
            with open(exe, "wb") as f:
                f.write(b"someone's program")
            os.chmod(exe, exe_mode)
        listing = {n: open(os.path.join(path, n), "rb").read() for n in os.listdir(path)}
        calls = len(schtasks_calls(sb))
        install(sb, "/D=" + folder, want=2)
        now = {n: open(os.path.join(path, n), "rb").read() for n in os.listdir(path)}
        sb.check(now == listing, "%s: the folder is as it was: %s" % (what, sorted(now)))
        nothing_written(sb, calls, what)
    # The same folder, closed to others, takes the program.
    os.chmod(os.path.join(path, "zavavizu.exe"), 0o644)
    install(sb, "/D=" + folder)
    sb.check(os.path.exists(unix(sb, folder + "\\uninstall.exe")),
             "a folder only its owner can change takes the program")
    with open(sb.a.exe, "rb") as a:
        sb.check(open(unix(sb, folder + "\\zavavizu.exe"), "rb").read() == a.read(),
                 "the program replaced the file that was there")
    check_sign_in_start(sb, folder)


def setup_refuses_link_and_open_parent(sb):
    """A folder reached through a link (a symbolic link of the Wine drive), or
    to be made in a folder others can change, is refused: the silent setup
    ends with 2 and writes nothing, there or through the link."""
    prepare(sb)
    sb.drv("reg-set", RUN_KEY, RUN_VALUE, '"C:\\Old\\zavavizu.exe"')
    real = unix(sb, "C:\\Real")
    os.makedirs(os.path.join(real, "Zavavizu"))
    os.symlink("Real", unix(sb, "C:\\Shared"))
    os.makedirs(unix(sb, "C:\\Open"))
    os.chmod(unix(sb, "C:\\Open"), 0o777)
    # (what, the folder asked for)
    refused = [("an existing folder through a link", "C:\\Shared\\Zavavizu"),
               ("a folder to be made through a link", "C:\\Shared\\New"),
               ("a folder to be made where anyone may change", "C:\\Open\\Zavavizu"),
               ("a folder above changeable by anyone", "C:\\Open")]
    for what, folder in refused:
        calls = len(schtasks_calls(sb))
        install(sb, "/D=" + folder, want=2)
        sb.check(sorted(os.listdir(real)) == ["Zavavizu"] and os.listdir(os.path.join(real, "Zavavizu")) == [],
                 "%s: nothing written through the link: %s" % (what, sorted(os.listdir(real))))
        sb.check(os.listdir(unix(sb, "C:\\Open")) == [], "%s: nothing in C:\\Open" % what)
        nothing_written(sb, calls, what)
    # The real folder, named as it is, takes the program.
    install(sb, "/D=C:\\Real\\Zavavizu")
    sb.check(os.path.exists(os.path.join(real, "Zavavizu", "uninstall.exe")), "the real folder takes the program")


def setup_leaves_other_program_window(sb):
    """Only a window whose process is the installed program is asked to close:
    another program's window of the same class stays (here the same program
    run from another folder)."""
    prepare(sb)
    install(sb, "/AUTOSTART=0")
    other = "C:\\Other\\zavavizu.exe"
    os.makedirs(os.path.dirname(unix(sb, other)))
    shutil.copy(sb.a.exe, unix(sb, other))
    tray_on_its_own(sb)
    app, hwnd = sb.start_ready(exe=other)
    install(sb, "/AUTOSTART=0")
    sb.check(app.poll() is None and sb.drv("find")[1] == hwnd, "the other program's window was left alone")


def register(sb, name, user, exe="C:\\Other\\zavavizu.exe"):
    """A task of `user`'s, registered as the version before the clock service's setup would have."""
    path = "C:\\task-%d.xml" % len(schtasks_calls(sb))
    with open(unix(sb, path), "wb") as f:
        f.write(old_task_xml(user, exe))
    code, _ = wine_out(sb, "C:\\windows\\system32\\schtasks.exe", "/create", "/tn", name,
                       "/xml", path, "/f")
    os.remove(unix(sb, path))
    sb.check(code == 0 and task_definition(sb, name), "task %r of %s registered" % (name, user))
    return task_definition(sb, name)


def changes(sb, since):
    """The task changes among the schtasks calls after the first `since`;
    queries only read."""
    return [c["args"][:3] for c in schtasks_calls(sb)[since:]
            if c["args"][:1] in (["/create"], ["/delete"])]


def setup_removes_earlier_tasks(sb):
    """An upgrade from the version that started the program by a sign-in task
    removes this user's task, and an older version's machine-wide one when it
    is this user's, each after checking its principal; another account's
    tasks, and one under this user's name that runs as someone else, stay."""
    prepare(sb)
    me = task_name(sb)
    other = "OTHERPC\\other"
    theirs = {"Zavavizu (other)": register(sb, "Zavavizu (other)", other)}
    register(sb, me, session_user(sb), PROGRAM_DIR + "\\zavavizu.exe")
    register(sb, "Zavavizu", session_user(sb), PROGRAM_DIR + "\\zavavizu.exe")
    calls = len(schtasks_calls(sb))
    install(sb)
    done = changes(sb, calls)
    sb.check(done == [["/delete", "/tn", me], ["/delete", "/tn", "Zavavizu"]],
             "this user's task and the old machine-wide one removed: %s" % done)
    for d in calls_of(sb, "/delete"):
        check_schtasks_call(sb, d, *d["args"])
    sb.check(not task_registered(sb, me) and not task_registered(sb, "Zavavizu"), "Wine keeps neither")
    for name, data in theirs.items():
        sb.check(task_definition(sb, name) == data, "%r is as the other account left it" % name)
    check_sign_in_start(sb, PROGRAM_DIR)

    # A task under this user's name that runs as someone else is not removed.
    squat = register(sb, me, other, "C:\\users\\Public\\payload.exe")
    calls = len(schtasks_calls(sb))
    install(sb)
    sb.check(changes(sb, calls) == [], "no task changed: %s" % changes(sb, calls))
    sb.check(task_definition(sb, me) == squat, "the other account's %r stays as it was" % me)
    calls = len(schtasks_calls(sb))
    run_uninstall(sb)
    sb.check(changes(sb, calls) == [], "nor did the uninstaller change one: %s" % changes(sb, calls))
    for name, data in list(theirs.items()) + [(me, squat)]:
        sb.check(task_definition(sb, name) == data, "%r is still there, unchanged" % name)


# ------------------------------------------------------------- the clock service

def check_service_call(sb, call, verb):
    want = PROGRAM_DIR + "\\zavavizu-service.exe"
    sb.check(call["exe"].lower() == want.lower(), "the service's program beside the program's: %r" % call["exe"])
    sb.check(call["cwd"].rstrip("\\").lower() == PROGRAM_DIR.lower(), "run from the install folder: %r" % call["cwd"])
    sb.check(call["args"] == [verb], "with %s alone: %s" % (verb, call["args"]))


def setup_service(sb):
    """The setup installs the service's program beside the program and runs
    its --install, once; the program starts for every user at sign-in; a
    failed --install is the setup's exit code 4; the uninstaller runs
    --uninstall and leaves neither the service's key nor the machine's entry."""
    prepare(sb, standin=True)
    # The user's own entry, as the program's item made it before: beside the
    # machine's it would start the program twice.
    sb.drv("reg-set", RUN_KEY, RUN_VALUE, '"%s\\zavavizu.exe"' % PROGRAM_DIR)
    install(sb)
    check_installed(sb, PROGRAM_DIR)
    calls = service_calls(sb)
    if sb.check(len(calls) == 1, "the service's program ran once: %s" % calls):
        check_service_call(sb, calls[0], "--install")
    check_sign_in_start(sb, PROGRAM_DIR)
    # A first install carries nothing of the user's into the service's key;
    # it only makes NTP the protocol, there and in the user's settings.
    sb.check(reg_query(sb, SERVICE_KEY + "\\HowOften") is None and
             reg_query(sb, SERVICE_KEY + "\\Options") == {"Protocol": ("REG_SZ", "1")},
             "a first install stores only NTP in the service's key: %s" % (reg_query(sb, SERVICE_KEY + "\\Options"),))
    sb.check(sb.settings() == {"Options\\Protocol": "1"},
             "and of the user's settings only NTP: %s" % sb.settings())

    # The service's program answers with an error: the setup says so by its code.
    with open(unix(sb, SERVICE_RECORD + "\\exit-code"), "w") as f:
        f.write("1073\n")
    install(sb, want=4)
    calls = service_calls(sb)
    sb.check(len(calls) == 2 and calls[1]["args"] == ["--install"], "--install was asked again: %s" % calls)
    sb.check(os.path.exists(unix(sb, PROGRAM_DIR + "\\zavavizu.exe")), "the program is installed all the same")
    os.remove(unix(sb, SERVICE_RECORD + "\\exit-code"))

    wine_out(sb, "reg", "add", SERVICE_KEY + "\\Options", "/v", "Protocol", "/d", "2", "/f")
    run_uninstall(sb)
    calls = service_calls(sb)
    if sb.check(len(calls) == 3, "the uninstaller ran the service's program: %s" % calls[2:]):
        sb.check(calls[2]["exe"].lower().endswith("\\zavavizu\\zavavizu-service.exe") and
                 calls[2]["args"] == ["--uninstall"], "with --uninstall: %s" % calls[2])
    sb.check(not os.path.exists(unix(sb, PROGRAM_DIR)), "the program's folder is gone")
    sb.check(reg_query(sb, SERVICE_KEY) is None, "the service's key is gone")
    sb.check(RUN_VALUE not in (reg_query(sb, MACHINE_RUN_KEY) or {}), "and the machine's Run entry")


def service_processes():
    """The pids of processes running the clock service's program."""
    pids = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/cmdline" % d, "rb") as f:
                    if b"zavavizu-service.exe" in f.read().lower():
                        pids.append(int(d))
            except OSError:
                pass
    return pids


def setup_silent_service(sb):
    """The build's own setup, silent, leaves the clock service installed as the
    service manager keeps it (LocalService, started automatically, its
    program the installed one) and running; the uninstaller removes it and
    its key."""
    prepare(sb)
    if not sb.check(sb.service, "the build's setup packs the service's program"):
        return
    install(sb)
    check_installed(sb, PROGRAM_DIR)
    check_sign_in_start(sb, PROGRAM_DIR)
    services = "HKLM\\System\\CurrentControlSet\\Services\\Zavavizu"
    svc = reg_query(sb, services) or {}
    sb.check(svc.get("ObjectName", ("", ""))[1].lower() == "nt authority\\localservice",
             "the service runs as LocalService: %s" % (svc.get("ObjectName"),))
    sb.check(svc.get("Start") == ("REG_DWORD", "0x2"), "it starts automatically: %s" % (svc.get("Start"),))
    image = svc.get("ImagePath", ("", ""))[1].strip('"').lower()
    sb.check(image == (PROGRAM_DIR + "\\zavavizu-service.exe").lower(),
             "its program is the installed one: %s" % (svc.get("ImagePath"),))
    end = time.monotonic() + 20
    while not service_processes() and time.monotonic() < end:
        time.sleep(0.5)
    sb.check(service_processes() != [], "the service runs")
    sb.check(reg_query(sb, SERVICE_KEY + "\\Options") is not None, "its key is made, with its sections")
    run_uninstall(sb)
    sb.check(reg_query(sb, services) is None, "the uninstaller deleted the service")
    end = time.monotonic() + 20
    while service_processes() and time.monotonic() < end:
        time.sleep(0.5)
    sb.check(service_processes() == [], "and it no longer runs")
    sb.check(reg_query(sb, SERVICE_KEY) is None, "nor is its key left")


def setup_upgrade_carries_settings(sb):
    """An upgrade from the sign-in task's version carries the user's period,
    protocol and start-up run into the service's key, each only as a value the
    program writes and only where the key holds none; a weaker protocol than
    NTP is not carried from the user's store, which the user's programs can
    write. The user's old task goes."""
    prepare(sb, standin=True)
    options = SETTINGS_KEY + "\\Options"
    # (the user's period, protocol and start-up run; what the service's key holds after)
    rows = [(("3", "2", "1"), ("3", "2", "1")),
            (("12", "1", "0"), ("12", "1", "0")),
            (("0", "0", "1"), ("0", None, "1")),
            (("13", "3", "yes"), (None, None, None)),
            (("-1", " 2", ""), (None, None, None)),
            ((None, None, None), (None, None, None))]
    for user, want in rows:
        wine_out(sb, "reg", "delete", SERVICE_KEY, "/f")
        wine_out(sb, "reg", "delete", "HKCU\\" + SETTINGS_KEY, "/f")
        wine_out(sb, "reg", "add", UNINST_KEY, "/v", "DisplayVersion", "/d", "0.9.0", "/f")
        register(sb, task_name(sb), session_user(sb), PROGRAM_DIR + "\\zavavizu.exe")
        for (sect, name), value in zip((("HowOften", "Value"), ("Options", "Protocol"),
                                        ("Options", "SyncAtStart")), user):
            if value is not None:
                sb.drv("reg-set", SETTINGS_KEY + "\\" + sect, name, value)
        install(sb)
        got = ((reg_query(sb, SERVICE_KEY + "\\HowOften") or {}).get("Value"),
               (reg_query(sb, SERVICE_KEY + "\\Options") or {}).get("Protocol"),
               (reg_query(sb, SERVICE_KEY + "\\Options") or {}).get("SyncAtStart"))
        got = tuple(v[1] if v and v[0] == "REG_SZ" else (None if v is None else v) for v in got)
        sb.check(got == want, "the user's %s: the service's key holds %s (%s)" % (user, want, got))
        sb.check(not task_registered(sb, task_name(sb)), "the user's old task is gone")
    # What the key already holds stays.
    wine_out(sb, "reg", "add", UNINST_KEY, "/v", "DisplayVersion", "/d", "0.9.0", "/f")
    wine_out(sb, "reg", "add", SERVICE_KEY + "\\HowOften", "/v", "Value", "/d", "6", "/f")
    sb.drv("reg-set", SETTINGS_KEY + "\\HowOften", "Value", "2")
    install(sb)
    kept = (reg_query(sb, SERVICE_KEY + "\\HowOften") or {}).get("Value")
    sb.check(kept == ("REG_SZ", "6"), "an administrator's period in the key stays: %s" % (kept,))
    # A fresh install (no earlier version) carries nothing.
    wine_out(sb, "reg", "delete", SERVICE_KEY, "/f")
    wine_out(sb, "reg", "delete", UNINST_KEY, "/f")
    install(sb)
    sb.check(reg_query(sb, SERVICE_KEY + "\\HowOften") is None, "a first install carries nothing")


# ------------------------------------------------------------- the pages

def page(sb, verb, caption, *args):
    """A launch helper's page command on the window of that caption; its exit code and output."""
    return wine_out(sb, sb.a.launch, verb, caption.encode("utf-8").hex(),
                    *[a.encode("utf-8").hex() if isinstance(a, str) else str(a) for a in args])


def wait_button(sb, caption, text, secs):
    end = time.monotonic() + secs
    while time.monotonic() < end:
        code, out = page(sb, "controls", caption, 5)
        if "Button\x1f" + text + "\x1e" in out:
            return out
        time.sleep(0.5)
    return None


def setup_pages(dpi, task):
    """The setup's pages by hand at a display scale: the descriptions fit,
    the Finish page starts the program as the shell would (also on an
    upgrade, `task`, from the sign-in task's version), and the uninstaller's
    components page has no size line."""
    def case(sb):
        prepare(sb)
        if dpi != 96:
            sb.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                    "REG_DWORD", "/d", str(dpi), "/f")
        setup = SETUP_DIR + "\\" + os.path.basename(sb.a.setup)
        if task:
            # As an earlier setup leaves it: this one is an upgrade.
            sb.wine("reg", "add", UNINST_KEY, "/v", "DisplayVersion", "/d", "0.9.0", "/f")
        sb.procs.append(subprocess.Popen(["wine", setup, "/AUTOSTART=%d" % task], env=sb.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        title = "Zavavizu Setup"
        past_welcome(sb, title, "setup-welcome-%ddpi.png" % dpi)
        first = wait_button(sb, title, "I &Agree", 30)
        sb.check(first is not None, "the license page")
        upgrade = "Zavavizu 0.9.0 is installed; it will be closed and replaced by %s. Your settings are kept." % version(sb)
        sb.check((upgrade in (first or "")) == bool(task),
                 "the first page says an upgrade is one, and only then: %r" % (first or "")[:400])
        sb.screenshot("setup-license-%ddpi.png" % dpi)
        page(sb, "press", title, "I &Agree")
        sb.check(wait_button(sb, title, "&Next >", 10) is not None, "the components page")
        # A new install offers NTP, before the start at sign-in; an upgrade
        # keeps the protocol and shows no such item.
        items = ((1 if task else 2, "Starts Zavavizu in the tray"), (0, "The program"))
        for index, start in items + (() if task else ((1, "Asks the time by NTP"),)):
            end = time.monotonic() + 10
            while True:
                page(sb, "point-tree", title, index)
                time.sleep(0.5)
                code, out = page(sb, "fits", title)
                if start in out or time.monotonic() > end:
                    break
            sb.check(start in out, "item %d's description is shown: %r" % (index, out))
            cut = [l for l in out.split("\n") if l.startswith("cut")]
            sb.check(code == 0 and not cut, "every text fits at %d dpi: %s" % (dpi, cut or out))
            sb.screenshot("setup-components-%d-%ddpi.png" % (index, dpi))
        page(sb, "press", title, "&Next >")
        sb.check(wait_button(sb, title, "&Install", 10) is not None, "the folder page")
        page(sb, "press", title, "&Install")
        # The Finish button's text comes before the page's own controls.
        out = wait_button(sb, title, "Start Zavavizu now", 60)
        sb.check(out is not None and "Button\x1f&Finish\x1e" in out,
                 "the Finish page offers Start Zavavizu now (task: %d)" % task)
        sb.screenshot("setup-finish-%ddpi.png" % dpi)
        page(sb, "press", title, "&Finish")
        code, _ = sb.drv("find", 30)
        sb.check(code == 0, "Start Zavavizu now started the installed program")
        parent = sb.drv("parent")[1].lower()
        sb.check(parent == "explorer.exe", "as a child of the shell, not of the setup: %r" % parent)
        sb.check(calls_of(sb, "/create") == [] and calls_of(sb, "/run") == [], "no task was made or run")
        if code == 0:
            sb.drv("close")
            sb.drv("wait-gone", 20)

        sb.procs.append(subprocess.Popen(["wine", PROGRAM_DIR + "\\uninstall.exe"], env=sb.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        title = "Zavavizu Uninstall"
        sb.check(wait_button(sb, title, "&Next >", 30) is not None, "the uninstaller's first page")
        page(sb, "press", title, "&Next >")
        out = wait_button(sb, title, "&Uninstall", 10)
        sb.check(out is not None, "the uninstaller's components page")
        shown = [r for r in (out or "").split("\x1e") if "Space required" in r]
        sb.check(out is not None and not shown, "no size line: %s" % shown)
        sb.screenshot("uninstall-components-%ddpi.png" % dpi)
        page(sb, "press", title, "Cancel")
    return case


def setup_folder_page_refuses(sb):
    """By hand, the folder page turns down a folder that others can change,
    says why, and stays on the page."""
    prepare(sb)
    sb.drv("reg-set", RUN_KEY, RUN_VALUE, '"C:\\Old\\zavavizu.exe"')
    folder = "C:\\Shared\\Zavavizu"
    os.makedirs(unix(sb, folder))
    os.chmod(unix(sb, folder), 0o777)
    setup = SETUP_DIR + "\\" + os.path.basename(sb.a.setup)
    sb.procs.append(subprocess.Popen(["wine", setup, "/D=" + folder], env=sb.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    title = "Zavavizu Setup"
    past_welcome(sb, title)
    sb.check(wait_button(sb, title, "I &Agree", 30) is not None, "the license page")
    page(sb, "press", title, "I &Agree")
    sb.check(wait_button(sb, title, "&Next >", 10) is not None, "the components page")
    page(sb, "press", title, "&Next >")
    sb.check(wait_button(sb, title, "&Install", 10) is not None, "the folder page")
    page(sb, "press", title, "&Install")
    # The box has the setup's caption, and lies above its window.
    box = wait_button(sb, title, "OK", 10) or ""
    sb.check("Users other than administrators can change this folder or a folder above it, or its path goes through a link:\r\n%s\r\n" % folder in box and
             "such as Program Files" in box, "the box says why: %r" % box)
    sb.screenshot("setup-folder-refused.png")
    page(sb, "press", title, "OK")
    sb.check(wait_button(sb, title, "&Install", 10) is not None, "back on the folder page")
    sb.check(os.listdir(unix(sb, folder)) == [], "nothing in the folder")
    nothing_written(sb, 0, "refused on the page")
    page(sb, "press", title, "Cancel")
    page(sb, "press", title, "&Yes")


SETUP_CASES = {
    "setup_silent": setup_silent,
    "setup_no_autostart": setup_no_autostart,
    "setup_escaped_folder": setup_escaped_folder,
    "setup_license_page": setup_license_page,
    "setup_upgrade_running": setup_upgrade_running,
    "uninstall_keeps_settings": uninstall(False),
    "uninstall_purge": uninstall(True),
    "setup_refuses_open_folder": setup_refuses_open_folder,
    "setup_refuses_link_and_open_parent": setup_refuses_link_and_open_parent,
    "setup_leaves_other_program_window": setup_leaves_other_program_window,
    "setup_removes_earlier_tasks": setup_removes_earlier_tasks,
    "setup_service": setup_service,
    "setup_upgrade_carries_settings": setup_upgrade_carries_settings,
    "setup_silent_service": setup_silent_service,
    "setup_folder_page_refuses": setup_folder_page_refuses,
    "setup_pages_96": setup_pages(96, task=0),
    "setup_pages_144": setup_pages(144, task=1),
}
