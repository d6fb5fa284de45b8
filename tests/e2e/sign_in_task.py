"""The sign-in tasks of the version before the clock service, in a test's prefix: a recording
schtasks.exe, what it was handed, and Wine's registration file, for the setup's removal of them.

A case calls use_schtasks_standin(sb) before it starts what changes tasks;
schtasks_calls(sb) then gives every call in order, with a copy of the
definition file that /create was handed; task_registered(sb) says whether
Wine keeps a task now, and old_task_xml the definition that version made.
"""

import os
import shutil
import subprocess


TASKS_DIR = "C:\\windows\\system32\\tasks"
SCHTASKS = "C:\\windows\\system32\\schtasks.exe"
RECORD_DIR = "C:\\schtasks-record"
# The definition of that version's task.
OLD_TASK = """<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <Triggers><LogonTrigger><Enabled>true</Enabled><UserId>{user}</UserId></LogonTrigger></Triggers>
  <Principals><Principal id="Author"><UserId>{user}</UserId>
    <LogonType>InteractiveToken</LogonType><RunLevel>HighestAvailable</RunLevel></Principal></Principals>
  <Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>
    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>
    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>
    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit><Enabled>true</Enabled></Settings>
  <Actions Context="Author"><Exec><Command>{command}</Command></Exec></Actions>
</Task>
"""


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


def old_task_xml(user, exe):
    """A sign-in task as the version before the clock service registered it for `user`
    (DOMAIN\\name) and the program `exe`: UTF-16 with its byte-order mark."""
    def esc(t):
        return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    text = OLD_TASK.replace("{user}", esc(user)).replace("{command}", esc('"%s"' % exe))
    return b"\xff\xfe" + text.encode("utf-16-le")
