"""The sign-in task in a test's prefix: a recording schtasks.exe, what it was handed, and Wine's registration file.

A case calls use_schtasks_standin(sb) before it starts what registers the
task; schtasks_calls(sb) then gives every call in order, with a copy of the
definition file that /create was handed. check_task_registered(sb, exe)
checks the one registration: the full schtasks path, its arguments, the
definition (task_xml) and Wine's file; task_registered(sb) whether Wine
keeps the task now.
"""

import os
import shutil
import subprocess

from task_xml import check_task_xml

TASKS_DIR = "C:\\windows\\system32\\tasks"
SCHTASKS = "C:\\windows\\system32\\schtasks.exe"
RECORD_DIR = "C:\\schtasks-record"


def unix(sb, win):
    """The prefix's file for a C: path."""
    assert win[:3].upper() == "C:\\", win
    return os.path.join(sb.prefix, "drive_c", *win[3:].split("\\"))


def use_schtasks_standin(sb):
    """The recording stand-in in place of Wine's schtasks.exe, for every later Wine call."""
    shutil.copy(sb.a.schtasks, unix(sb, SCHTASKS))
    sb.env["WINEDLLOVERRIDES"] += ";schtasks.exe=n"


def session_user(sb):
    """DOMAIN\\name of the prefix's user, as the task names it."""
    with open(os.path.join(sb.dir, "user.out"), "w+b") as o:
        subprocess.run(["wine", "cmd", "/c", "echo %USERDOMAIN%\\%USERNAME%"], env=sb.env,
                       stdout=o, stderr=subprocess.DEVNULL, timeout=60)
        o.seek(0)
        return o.read().decode("utf-8", "replace").strip()


def task_path(user):
    """Wine's file of the program's own sign-in task of the bare user name `user`."""
    return "%s\\Zavavizu (%s)" % (TASKS_DIR, user)


def check_kept_task(sb, path):
    """What Wine keeps of a definition the program registered (it drops the
    trigger, the principal and the command): ours, with its settings."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return sb.check(False, "Wine keeps the task in %s" % path)
    text = data.decode("utf-16" if data[:2] == b"\xff\xfe" else "utf-8", "replace")
    for part in ("<Author>Razeduru</Author>", "<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
                 "<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>",
                 "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>"):
        sb.check(part in text, "the kept task holds %s" % part)


def task_name(sb):
    """The session user's own task: "Zavavizu (<bare user name>)"."""
    return "Zavavizu (%s)" % session_user(sb).split("\\")[-1]


def task_registered(sb, name="Zavavizu"):
    """Whether Wine's Task Scheduler keeps a task of that name in its root folder."""
    return os.path.exists(unix(sb, TASKS_DIR + "\\" + name))


def task_definition(sb, name):
    """The bytes Wine's Task Scheduler keeps for a task, or None."""
    try:
        with open(unix(sb, TASKS_DIR + "\\" + name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def schtasks_calls(sb):
    """What the stand-in recorded, call by call: args, module, xml bytes, result."""
    d = unix(sb, RECORD_DIR)
    calls = []
    n = 1
    while os.path.exists(os.path.join(d, "%d.args" % n)):
        base = os.path.join(d, str(n))
        with open(base + ".args", encoding="utf-8") as f:
            lines = f.read().split("\n")[:-1]
        call = {"module": lines[0][len("module="):], "args": lines[2:]}
        for ext in ("xml", "result"):
            try:
                with open("%s.%s" % (base, ext), "rb") as f:
                    call[ext] = f.read()
            except FileNotFoundError:
                call[ext] = None
        calls.append(call)
        n += 1
    return calls


def calls_of(sb, verb):
    return [c for c in schtasks_calls(sb) if c["args"][:1] == [verb]]


def check_schtasks_call(sb, call, *want):
    sb.check(call["module"].lower() == SCHTASKS.lower(),
             "schtasks by its full path from the system folder: %r" % call["module"])
    sb.check(call["args"] == list(want), "schtasks %s (%s)" % (" ".join(want), call["args"]))
    sb.check(call["result"] == b"hr=0x00000000\n", "Task Scheduler took it: %r" % call["result"])


def check_task_registered(sb, exe, creates=1, name="Zavavizu"):
    """The last of `creates` /create calls registered the task `name` from a
    definition that starts the program `exe` (a Windows path) at this user's sign-in."""
    calls = calls_of(sb, "/create")
    if not sb.check(len(calls) == creates, "%d task registration(s) (%d)" % (creates, len(calls))):
        return None
    c = calls[-1]
    xml_path = c["args"][4] if len(c["args"]) > 4 else "?"
    check_schtasks_call(sb, c, "/create", "/tn", name, "/xml", xml_path, "/f")
    check_task_xml(sb, c["xml"] or b"", session_user(sb), exe)
    sb.check(task_registered(sb, name), "Wine's Task Scheduler keeps the task %r" % name)
    return c


