"""The elevated program's end-to-end cases: a squatted instance name, no trace in the shipped
program, forged commands, planted DLLs.

Wine starts every program with an administrator's full token and has no real ACLs: the DACL it
reports for a file is made from the host's mode bits, the host's bit for others giving the entry
for Everyone. A folder others can change is made here with that bit (chmod o+w).
"""

import os
import shutil
import time

import run_case as rc
from run_case import OK, RUN_KEY, RUN_VALUE
import sign_in_task as sc
from cases import menu_toggle_signin, wait_entry, sync
from setup_cases import wine_out

PROGRAM = "C:\\Program Files\\Zavavizu\\zavavizu.exe"


def install_bare(sb, win_path, others_write=False):
    """The program copied to `win_path`; its folder writable by others when asked."""
    path = sc.unix(sb, win_path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copy(sb.a.exe, path)
    if others_write:
        os.chmod(os.path.dirname(path), 0o777)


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
    sb.check(RUN_VALUE not in sb.settings(RUN_KEY), "no Run entry was made")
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
    sb.check(wait_entry(sb, True) is not None, "the Run entry is made (the registry's libraries loaded)")
    loaded = sorted(n for n in os.listdir(folder) if n.endswith(".loaded"))
    sb.check(loaded == [], "no planted DLL was loaded: %s" % loaded)


ELEV_CASES = {
    "squatted_instance_name": squatted_instance_name,
    "release_ignores_trace": release_ignores_trace,
    "forged_commands_start_nothing": forged_commands_start_nothing,
    "planted_dll_not_loaded": planted_dll_not_loaded,
}
