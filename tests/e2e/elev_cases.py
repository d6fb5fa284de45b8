"""The elevated program's end-to-end cases: the sign-in task handed over without a file, none for a
program others can change, one per user, a squatted instance name, and no trace in the shipped program.

Wine starts every program with an administrator's full token and has no real ACLs: the DACL it
reports for a file is made from the host's mode bits, the host's bit for others giving the entry
for Everyone. A folder others can change is made here with that bit (chmod o+w).
"""

import ctypes
import ctypes.util
import os
import shutil
import struct
import subprocess
import time

import run_case as rc
from run_case import OK, RUN_KEY, RUN_VALUE
import sign_in_task as sc
from cases import menu_toggle_signin, task_file, wait_entry, wait_file, sync
from setup_cases import wine_out

PROGRAM = "C:\\Program Files\\Zavavizu\\zavavizu.exe"
UNPROTECTED_TEXT = ("Zavavizu can start with full rights at sign-in only from a protected folder, "
                    "such as the one the setup program installs to.")


def install_bare(sb, win_path, others_write=False):
    """The program copied to `win_path`; its folder writable by others when asked."""
    path = sc.unix(sb, win_path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copy(sb.a.exe, path)
    if others_write:
        os.chmod(os.path.dirname(path), 0o777)


def win_env(sb, name):
    return wine_out(sb, "cmd", "/c", "echo %" + name + "%")[1].strip()


class FolderWatch:
    """Every name created, moved in or written in a set of folders, through inotify."""
    IN_MODIFY, IN_MOVED_TO, IN_CREATE = 0x2, 0x80, 0x100

    def __init__(self, folders):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        self.dirs = {}
        for d in folders:
            wd = self.libc.inotify_add_watch(self.fd, d.encode(),
                                             self.IN_CREATE | self.IN_MOVED_TO | self.IN_MODIFY)
            if wd >= 0:
                self.dirs[wd] = d
        self.seen = []

    def poll(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.seen
            i = 0
            while i + 16 <= len(data):
                wd, mask, _, size = struct.unpack_from("iIII", data, i)
                name = data[i + 16:i + 16 + size].rstrip(b"\0").decode("utf-8", "replace")
                self.seen.append(os.path.join(self.dirs.get(wd, "?"), name))
                i += 16 + size

    def close(self):
        os.close(self.fd)


def signin_task_no_temp_file(sb):
    """Turned on elevated, the task is registered with no file in a temporary folder, the tool unused."""
    sc.use_schtasks_standin(sb)
    install_bare(sb, PROGRAM)
    temp = win_env(sb, "TEMP")
    folders = [sc.unix(sb, temp), sc.unix(sb, "C:\\windows\\temp")]
    for d in folders:
        os.makedirs(d, exist_ok=True)
    sb.start_ready(exe=PROGRAM)
    watch = FolderWatch(folders)
    sb.check(len(watch.dirs) == 2, "watching %s" % folders)
    # The watch itself sees a file made there, through the prefix's mount as Wine makes one.
    probe_file = os.path.join(folders[0], "zv-watch-probe.txt")
    with open(probe_file, "w") as f:
        f.write("probe")
    os.remove(probe_file)
    probe = watch.poll()
    sb.check(any(p.endswith("zv-watch-probe.txt") for p in probe), "the watch sees a file made there: %s" % probe)
    watch.seen = []
    menu_toggle_signin(sb)
    registered = wait_file(task_file(sb), True, 15)
    time.sleep(1)
    made = watch.poll()
    watch.close()
    sb.check(registered, "the task is registered: %s" % task_file(sb))
    sb.check(made == [], "no file made in %s during the toggle: %s" % (temp, made))
    sb.check(not sc.schtasks_calls(sb), "schtasks was not run")
    sc.check_kept_task(sb, task_file(sb))


def signin_writable_folder(sb):
    """Elevated from a folder others can write, the item makes the Run entry and says why, once."""
    sc.use_schtasks_standin(sb)
    exe = "C:\\users\\Public\\zavavizu.exe"
    install_bare(sb, exe, others_write=True)
    sb.start_ready(exe=exe)
    token = sb.drv("main-token")[1]
    sb.check(token == "elevated=1 type=2", "the program runs elevated: %s" % token)
    menu_toggle_signin(sb)
    code, box = sb.drv("box", 15)
    sb.check(code == 0 and UNPROTECTED_TEXT in box, "it says why: %r" % box)
    sb.screenshot("signin-unprotected.png")
    sb.drv("box-ok")
    sb.check(sb.drv("box", 2)[0] != 0, "one message only")
    entry = wait_entry(sb, True)
    sb.check(entry == exe, "the Run entry starts it instead: %r" % entry)
    sb.check(not os.path.exists(task_file(sb)), "no task for a program others can change")
    sb.check(not sc.schtasks_calls(sb), "schtasks was not run")
    # The same program from a folder only its owner may write gets its task.
    app = sb.procs[-1]
    sb.drv("menu", "up", "return")
    sb.check(sb.ended(app, 20), "the program ended")
    sb.drv("reg-del", RUN_KEY, RUN_VALUE)
    install_bare(sb, PROGRAM)
    sb.start_ready(exe=PROGRAM)
    menu_toggle_signin(sb)
    sb.check(wait_file(task_file(sb), True, 15), "from Program Files the task is registered")


def signin_refused_above_or_through_link(sb):
    """Elevated from a protected folder under one others can change (which
    they could rename away and replace), or through a link of the Wine drive
    (which its owner could re-point), the item makes the Run entry instead of
    the task. (A task made while the path was sound is dropped at the next
    start once a link stands in the folder's place: Wine's scheduler keeps no
    command to judge, so that is the unit tests'.)"""
    sc.use_schtasks_standin(sb)
    c = os.path.join(sb.prefix, "drive_c")
    cases = [("a folder above anyone can change", "C:\\Apps\\Z\\zavavizu.exe", "Apps"),
             ("a folder reached through a link", "C:\\Linked\\zavavizu.exe", None)]
    os.makedirs(os.path.join(c, "Real"))
    os.symlink("Real", os.path.join(c, "Linked"))
    for what, exe, open_folder in cases:
        install_bare(sb, exe)
        if open_folder:
            os.chmod(os.path.join(c, open_folder), 0o777)
        app, _ = sb.start_ready(exe=exe)
        menu_toggle_signin(sb)
        code, box = sb.drv("box", 15)
        sb.check(code == 0 and UNPROTECTED_TEXT in box, "%s: it says why: %r" % (what, box))
        sb.drv("box-ok")
        sb.check(wait_entry(sb, True) == exe, "%s: the Run entry starts it instead" % what)
        sb.check(not os.path.exists(task_file(sb)), "%s: no task" % what)
        sb.drv("menu", "up", "return")
        sb.check(sb.ended(app, 20), "the program ended")
        sb.drv("reg-del", RUN_KEY, RUN_VALUE)


def restart_wine_as(sb, user):
    """Ends the prefix's Wine and starts it again for the host user name `user`."""
    subprocess.run(["wineserver", "-k"], env=sb.env, timeout=30)
    subprocess.run(["wineserver", "-w"], env=sb.env, timeout=30)
    sb.env.update(USER=user, LOGNAME=user)
    subprocess.run(["wineserver", "-p"], env=sb.env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def signin_two_users(sb):
    """Two users' tasks have their own names; one turning it off leaves the other's."""
    install_bare(sb, PROGRAM)
    names = []
    for user in ("zvann", "zvbob"):
        restart_wine_as(sb, user)
        names.append(sc.session_user(sb).split("\\")[-1])
        sb.check(names[-1] == user, "Wine runs as %s (%s)" % (user, names[-1]))
        app, _ = sb.start_ready(exe=PROGRAM)
        menu_toggle_signin(sb)
        sb.check(wait_file(task_file(sb, user), True, 15), "%s's task: %s" % (user, task_file(sb, user)))
        sb.drv("menu", "up", "return")
        sb.check(sb.ended(app, 20), "the program ended")
    tasks = sorted(os.listdir(sc.unix(sb, sc.TASKS_DIR)))
    sb.check(tasks == ["Zavavizu (zvann)", "Zavavizu (zvbob)"], "one task per user: %s" % tasks)
    # Bob's copy starts ticked and turns off only Bob's.
    app, _ = sb.start_ready(exe=PROGRAM)
    menu_toggle_signin(sb)
    sb.check(wait_file(task_file(sb, "zvbob"), False, 15), "Bob's task is deleted")
    sb.check(os.path.exists(task_file(sb, "zvann")), "Ann's task stays")


def squatted_instance_name(sb):
    """A process holding the old per-session instance name no longer stops the start."""
    user = sc.session_user(sb).split("\\")[-1]
    holder = sb.drv_start("hold-mutex", "Local\\Zavavizu.SingleInstance." + user, 90)
    end = time.monotonic() + 20
    while time.monotonic() < end and sb.drv_output(holder) != "held":
        time.sleep(0.2)
    sb.check(sb.drv_output(holder) == "held", "the name is held by another process")
    first, hwnd = sb.start_ready()
    sb.check(first.poll() is None, "the program started and runs")
    # A genuine second copy still ends at once.
    second = sb.start_app()
    sb.check(sb.ended(second, 10), "a second copy ends")
    sb.check(sb.drv("find")[1] == hwnd and sb.drv("count")[1] == "1", "the first window is the only one")


def release_ignores_trace(sb):
    """The shipped program has no trace: ZV_TRACE names a file it never writes."""
    with open(sb.a.exe, "rb") as f:
        image = f.read()
    sb.check(b"ZV_TRACE" not in image and "ZV_TRACE".encode("utf-16-le") not in image,
             "the program holds no ZV_TRACE name")
    target = "C:\\windows\\system32\\drivers\\etc\\zv-trace-proof.txt"
    sb.env["ZV_TRACE"] = target
    sb.start_fixture(["ok"])
    sb.start_ready()
    sync(sb, OK)
    sb.check(not os.path.exists(sc.unix(sb, target)), "nothing written to %s" % target)


def forged_commands_start_nothing(sb):
    """Commands posted by another process that name no control of the window's
    own, or a menu item, or that imitate the window's message for its queued
    commands, start nothing; a click on the button still does."""
    sb.start_fixture(["ok"])
    sb.start_ready()
    forged = [("Command1", "1234"), ("Command1", "0"), ("mPopSync", "0"), ("mPopExit", "0"),
              ("Combo1", "1234"), ("mPopSignIn", "0")]
    for name, handle in forged:
        sb.check(sb.drv("forge-command", name, handle)[0] == 0, "posted %s with %s" % (name, handle))
    # The window's own message for its queued commands, with each command's
    # number where the queue's would be: run, start at sign-in.
    for command in ("3", "4"):
        sb.check(sb.drv("post-app", "1", command)[0] == 0, "posted the queue's message with %s" % command)
    time.sleep(3)
    app = sb.procs[-1]
    sb.check(app.poll() is None, "the program runs on")
    sb.check(sb.connections() == [], "no run: %s" % sb.connections())
    sb.check(sb.drv("text", "Label1")[1] == "Ready", "still Ready")
    sb.check(not os.path.exists(task_file(sb)), "no task was registered")
    sync(sb, OK)


def planted_dll_not_loaded(sb):
    """A DLL the program's system libraries load by name, planted beside the
    program, is not loaded: DLLs come from the system folder."""
    install_bare(sb, PROGRAM)
    mark = os.path.join(os.path.dirname(sb.a.driver), "zv_plant_mark.dll")
    folder = os.path.dirname(sc.unix(sb, PROGRAM))
    planted = ["shcore.dll", "shlwapi.dll", "uxtheme.dll", "iphlpapi.dll", "secur32.dll",
               "taskschd.dll", "ws2_32.dll"]
    for name in planted:
        shutil.copy(mark, os.path.join(folder, name))
    # The mark itself works: loaded by its full path, it leaves its trace.
    probe = sc.unix(sb, "C:\\probe\\zv_plant_mark.dll")
    os.makedirs(os.path.dirname(probe), exist_ok=True)
    shutil.copy(mark, probe)
    code, _ = wine_out(sb, "rundll32", "C:\\probe\\zv_plant_mark.dll,Mark")
    sb.check(os.path.exists(probe + ".loaded"), "the mark leaves its trace when loaded")
    sb.start_fixture(["ok"])
    sb.start_ready(exe=PROGRAM)
    sync(sb, OK)
    menu_toggle_signin(sb)
    sb.check(wait_file(task_file(sb), True, 15), "the task is registered (the scheduler's library loaded)")
    loaded = sorted(n for n in os.listdir(folder) if n.endswith(".loaded"))
    sb.check(loaded == [], "no planted DLL was loaded: %s" % loaded)


def task_wait_keeps_window_live(sb):
    """The worker the scheduler's calls run on: the window's thread stays live, a time-out gives up in time."""
    probe = os.path.join(os.path.dirname(sb.a.driver), "zv_aside_probe.exe")
    p = sb.start_app(exe=probe)
    sb.check(sb.ended(p, 30), "the probe ended")
    sb.check(p.returncode == 0, "every check of the probe held (failed check: %s)" % p.returncode)


ELEV_CASES = {
    "signin_task_no_temp_file": signin_task_no_temp_file,
    "signin_writable_folder": signin_writable_folder,
    "signin_refused_above_or_through_link": signin_refused_above_or_through_link,
    "signin_two_users": signin_two_users,
    "squatted_instance_name": squatted_instance_name,
    "release_ignores_trace": release_ignores_trace,
    "task_wait_keeps_window_live": task_wait_keeps_window_live,
    "forged_commands_start_nothing": forged_commands_start_nothing,
    "planted_dll_not_loaded": planted_dll_not_loaded,
}
