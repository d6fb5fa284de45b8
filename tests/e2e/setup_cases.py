"""The setup program's end-to-end cases: silent installs, an upgrade over a running copy and the uninstall, in the test's Wine prefix."""

import os
import re
import shutil
import struct
import subprocess
import time

from run_case import HERE, OK, SETTINGS_KEY, RUN_KEY, RUN_VALUE, log
from sign_in_task import (unix, use_schtasks_standin, calls_of, schtasks_calls, task_registered,
                          task_name, task_definition, session_user, check_schtasks_call,
                          check_task_registered)

PROGRAM_DIR = "C:\\Program Files\\Zavavizu"
UNINST_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zavavizu"
SHORTCUT = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Zavavizu.lnk"
SETUP_DIR = "C:\\setup"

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


def prepare(sb):
    """The recording schtasks.exe in place of Wine's, and the setup program on C:."""
    if not sb.a.setup or not os.path.exists(sb.a.setup):
        raise RuntimeError("no setup program: %s" % sb.a.setup)
    use_schtasks_standin(sb)
    os.makedirs(unix(sb, SETUP_DIR), exist_ok=True)
    shutil.copy(sb.a.setup, unix(sb, SETUP_DIR))


def setup_line(sb, *args):
    return " ".join(['"%s\\%s"' % (SETUP_DIR, os.path.basename(sb.a.setup))] + list(args))


def install(sb, *args, want=0):
    code = launch(sb, setup_line(sb, "/S", *args))
    sb.check(code == want, "silent setup %s ended with %d (%s)" % (" ".join(args), want, code))


def check_setup_task(sb, folder, creates=1):
    """The user's own task registered for the program in `folder`, from a
    definition file in that folder that is gone once schtasks has read it."""
    call = check_task_registered(sb, folder + "\\zavavizu.exe", creates, task_name(sb))
    if call:
        where = call["args"][4] if len(call["args"]) > 4 else "?"
        sb.check(where == folder + "\\zavavizu-task.xml",
                 "the definition was handed over from the install folder: %s" % where)
        sb.check(not os.path.exists(unix(sb, where)), "the definition file is gone")
    return call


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
    """The program, its NTS module, its uninstaller, the shortcut and the uninstall entry."""
    files = sorted(os.listdir(unix(sb, folder))) if os.path.isdir(unix(sb, folder)) else None
    sb.check(files == ["uninstall.exe", "zavavizu-nts.dll", "zavavizu.exe"],
             "installed in %s: %s" % (folder, files))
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
    want_kb = (os.path.getsize(sb.a.exe) + os.path.getsize(nts) +
               os.path.getsize(unix(sb, folder + "\\uninstall.exe"))) // 1024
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
    # An entry that would start an unelevated copy first, and another program's.
    sb.drv("reg-set", RUN_KEY, RUN_VALUE, '"C:\\Old\\zavavizu.exe"')
    sb.drv("reg-set", RUN_KEY, "SomethingElse", "C:\\other.exe")
    install(sb)
    check_installed(sb, PROGRAM_DIR)
    check_setup_task(sb, PROGRAM_DIR)
    run = sb.settings(RUN_KEY)
    sb.check(RUN_VALUE not in run, "the %s Run entry is gone: %s" % (RUN_VALUE, run))
    sb.check(run.get("SomethingElse") == "C:\\other.exe", "another program's entry stays")
    sb.check(sb.settings() == {"Options\\SyncAtStart": "1", "Options\\Protocol": "1"},
             "setup wrote only the set-at-start option and, a new install, NTP: %s" % sb.settings())
    # The installed program works, and with the option the setup turned on it
    # sets the clock as it starts, unasked, by NTP.
    from ntp_cases import start_fixture as start_ntp_fixture, fixture_lines
    start_ntp_fixture(sb, "ok")
    sb.start_ready(OK, exe=PROGRAM_DIR + "\\zavavizu.exe")
    sb.check(len(fixture_lines(sb, "request")) == 1, "the NTP server was asked once")


def setup_no_autostart(sb):
    prepare(sb)
    folder = "C:\\Apps\\Zava Test"
    sb.drv("reg-set", RUN_KEY, RUN_VALUE, '"C:\\Old\\zavavizu.exe"')
    install(sb, "/AUTOSTART=0", "/D=" + folder)
    check_installed(sb, folder)
    sb.check(not os.path.isdir(unix(sb, PROGRAM_DIR)), "nothing in the default folder")
    creates = calls_of(sb, "/create")
    sb.check(creates == [], "no task registered: %s" % [c["args"] for c in creates])
    sb.check(not task_registered(sb, task_name(sb)), "Wine keeps no task")
    sb.check(run_value(sb) == '"C:\\Old\\zavavizu.exe"', "the user's Run entry is left alone")
    sb.check(sb.settings() == {"Options\\Protocol": "1"},
             "of the program's settings only NTP, a new install's: %s" % sb.settings())
    # Made by the setup with Users' rights to read and run only: Wine, which
    # keeps no ACLs, turns that into a unix mode with nothing for others.
    for f in ("C:\\Apps", folder):
        mode = os.stat(unix(sb, f)).st_mode & 0o777
        sb.check(mode & 0o007 == 0, "%s was made with the protected rights (mode %o)" % (f, mode))


def setup_escaped_folder(sb):
    """A folder whose name needs escaping in XML and more than one code page."""
    prepare(sb)
    folder = "C:\\R&D Время\\Zavavizu"
    install(sb, "/D=" + folder)
    call = check_setup_task(sb, folder)
    if call and call["xml"]:
        sb.check("R&amp;D Время".encode("utf-16-le") in call["xml"],
                 "the ampersand is escaped in the definition")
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
    wine_out(sb, "reg", "add", UNINST_KEY, "/v", "DisplayVersion", "/d", "0.9.0", "/f")
    # The option the setup turned on sets the clock at start, by NTP, which
    # the new install chose; the user then turns the option off and chooses
    # daytime, choices the upgrade must keep.
    from ntp_cases import start_fixture as start_ntp_fixture
    start_ntp_fixture(sb, "ok")
    app, _ = sb.start_ready(OK, exe=PROGRAM_DIR + "\\zavavizu.exe")
    code, out = sb.drv("menu-item", "mPopSyncAtStart")
    sb.check(code == 0, "Set the clock at start turned off (%s)" % out)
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
    stored = sb.settings()
    last_set = stored.pop("Data\\LastSet", "")
    sb.check(stored == shown, "it stored its state on closing: %s" % stored)
    sb.check(last_set.endswith(" " + sb.a.server1), "and the set behind its status: %r" % last_set)
    shown["Data\\LastSet"] = last_set
    with open(sb.a.exe, "rb") as a:
        sb.check(open(exe, "rb").read() == a.read(), "the program was replaced")
    entry = reg_query(sb, UNINST_KEY) or {}
    sb.check(entry.get("DisplayVersion") == ("REG_SZ", version(sb)),
             "the uninstall entry names the new version: %s" % (entry.get("DisplayVersion"),))
    check_setup_task(sb, PROGRAM_DIR, creates=2)

    sb.start_ready(OK, exe=PROGRAM_DIR + "\\zavavizu.exe")
    sb.check(sb.text("Combo1") == sb.a.server2, "server 2 kept")
    sb.check(sb.text("Label7") == "3", "period 3 kept")
    sb.check(sb.text("Label5") == shown["Data\\After"], "the last times kept")
    sb.check(sb.settings() == shown, "the settings are as they were")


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
        sb.check(not task_registered(sb, task_name(sb)), "the sign-in task is gone")
        deletes = calls_of(sb, "/delete")
        if sb.check(len(deletes) == 1, "one task removal (%d)" % len(deletes)):
            check_schtasks_call(sb, deletes[0], "/delete", "/tn", task_name(sb), "/f")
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
    check_setup_task(sb, folder)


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
    app, hwnd = sb.start_ready(exe=other)
    install(sb, "/AUTOSTART=0")
    sb.check(app.poll() is None and sb.drv("find")[1] == hwnd, "the other program's window was left alone")


def other_task_xml(user, exe):
    from task_xml import _GOOD, _USER, _EXE
    text = _GOOD.replace(_USER, user).replace(_EXE.replace("&", "&amp;"), exe)
    return b"\xff\xfe" + text.encode("utf-16-le")


def register(sb, name, user, exe="C:\\Other\\zavavizu.exe"):
    """A task of another account's, registered as its own setup would have."""
    path = "C:\\task-%d.xml" % len(schtasks_calls(sb))
    with open(unix(sb, path), "wb") as f:
        f.write(other_task_xml(user, exe))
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


def setup_two_users(sb):
    """Each user's setup and uninstall touch that user's task alone, and
    check its principal before they replace or delete it."""
    prepare(sb)
    me = task_name(sb)
    other = "OTHERPC\\other"
    theirs = {"Zavavizu (other)": register(sb, "Zavavizu (other)", other),
              "Zavavizu": register(sb, "Zavavizu", other)}  # an older version's name
    calls = len(schtasks_calls(sb))
    install(sb)
    check_setup_task(sb, PROGRAM_DIR, creates=3)
    mine = changes(sb, calls)
    sb.check(mine == [["/create", "/tn", me]], "the setup touched only %r: %s" % (me, mine))
    for name, data in theirs.items():
        sb.check(task_definition(sb, name) == data, "%r is as the other account left it" % name)

    calls = len(schtasks_calls(sb))
    run_uninstall(sb)
    gone = changes(sb, calls)
    sb.check(gone == [["/delete", "/tn", me]], "the uninstaller removed %r alone: %s" % (me, gone))
    sb.check(not task_registered(sb, me), "%r is gone" % me)
    for name, data in theirs.items():
        sb.check(task_definition(sb, name) == data, "%r is still there, unchanged" % name)

    # A task under this user's name that runs as someone else is not replaced.
    squat = register(sb, me, other, "C:\\users\\Public\\payload.exe")
    register(sb, "Zavavizu", session_user(sb), PROGRAM_DIR + "\\zavavizu.exe")
    calls = len(schtasks_calls(sb))
    install(sb, want=3)
    sb.check(changes(sb, calls) == [], "no task changed: %s" % changes(sb, calls))
    sb.check(task_definition(sb, me) == squat, "the other account's %r stays as it was" % me)
    sb.check(os.path.exists(unix(sb, PROGRAM_DIR + "\\zavavizu.exe")),
             "the program is installed all the same")
    # Once it is gone, the user's own task is made, and the older version's
    # machine-wide task goes, as it is this user's.
    wine_out(sb, "C:\\windows\\system32\\schtasks.exe", "/delete", "/tn", me, "/f")
    calls = len(schtasks_calls(sb))
    install(sb)
    done = changes(sb, calls)
    sb.check(done == [["/create", "/tn", me], ["/delete", "/tn", "Zavavizu"]],
             "own task made, the old one of this user removed: %s" % done)
    sb.check(task_registered(sb, me) and not task_registered(sb, "Zavavizu"),
             "Wine keeps %r and no longer the old name" % me)


def setup_sync_at_start(sb):
    """The sign-in option turns set-at-start on, unless the user chose before."""
    prepare(sb)
    key = SETTINGS_KEY + "\\Options"
    # (what the user stored, the option, what is stored afterwards)
    cases = [(None, "/AUTOSTART=1", "1"), ("0", "/AUTOSTART=1", "0"),
             ("", "/AUTOSTART=1", ""), (None, "/AUTOSTART=0", None),
             ("1", "/AUTOSTART=0", "1")]
    for stored, option, want in cases:
        wine_out(sb, "reg", "delete", "HKCU\\" + SETTINGS_KEY, "/f")
        if stored is not None:
            sb.drv("reg-set", key, "SyncAtStart", stored)
        install(sb, option)
        got = sb.settings(key).get("SyncAtStart")
        sb.check(got == want, "stored %r, setup %s: SyncAtStart %r (%r)" % (stored, option, want, got))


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
    the Finish page starts the program, through the sign-in task when there
    is one and else as the shell would, and the uninstaller's components
    page has no size line."""
    def case(sb):
        prepare(sb)
        if dpi != 96:
            sb.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                    "REG_DWORD", "/d", str(dpi), "/f")
        setup = SETUP_DIR + "\\" + os.path.basename(sb.a.setup)
        if task:
            # As an earlier setup leaves it: this one is an upgrade.
            wine_out(sb, "reg", "add", UNINST_KEY, "/v", "DisplayVersion", "/d", "0.9.0", "/f")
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
        # A new install offers NTP; an upgrade keeps the protocol and does not.
        items = ((1, "Starts Zavavizu when you sign in"), (0, "The program"))
        for index, start in items + (() if task else ((2, "Asks the time by NTP"),)):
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
        if task:
            # Wine's Task Scheduler runs no task, so the call is what shows;
            # the stand-in's /run fails, and the page says so.
            end = time.monotonic() + 20
            while not calls_of(sb, "/run") and time.monotonic() < end:
                time.sleep(0.5)
            runs = [c["args"] for c in calls_of(sb, "/run")]
            sb.check(runs == [["/run", "/tn", task_name(sb)]], "the task was started: %s" % runs)
            box = wait_button(sb, title, "OK", 20) or ""
            sb.check("The sign-in task could not start Zavavizu (schtasks: 1)." in box,
                     "the failed start is told: %r" % box[:300])
            sb.screenshot("setup-start-failed-%ddpi.png" % dpi)
            page(sb, "press", title, "OK")
            sb.check(sb.drv("count")[1] == "0", "and nothing else was")
        else:
            code, _ = sb.drv("find", 30)
            sb.check(code == 0, "Start Zavavizu now started the installed program")
            parent = sb.drv("parent")[1].lower()
            sb.check(parent == "explorer.exe", "as a child of the shell, not of the setup: %r" % parent)
            sb.check(calls_of(sb, "/create") == [], "no task was made")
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
    "setup_two_users": setup_two_users,
    "setup_sync_at_start": setup_sync_at_start,
    "setup_folder_page_refuses": setup_folder_page_refuses,
    "setup_pages_96": setup_pages(96, task=0),
    "setup_pages_144": setup_pages(144, task=1),
}
