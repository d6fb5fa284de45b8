"""Checks a sign-in task definition, as handed to schtasks /create /xml, against what Task Scheduler needs.

Wine's Task Scheduler keeps only part of a definition, so the cases check the
file itself: its encoding, the task namespace, the logon trigger for the
user, the run level, the time limit and the quoted program path. Both the
setup program's cases and the program's own start-up item use it.
"""

import xml.etree.ElementTree as ET

TASK_NS = "http://schemas.microsoft.com/windows/2004/02/mit/task"
_N = "{%s}" % TASK_NS

# What every definition of ours holds, by path below <Task>.
_FIXED = {
    "Triggers/LogonTrigger/Enabled": "true",
    "Principals/Principal/LogonType": "InteractiveToken",
    "Principals/Principal/RunLevel": "HighestAvailable",
    "Settings/MultipleInstancesPolicy": "IgnoreNew",
    "Settings/DisallowStartIfOnBatteries": "false",
    "Settings/StopIfGoingOnBatteries": "false",
    "Settings/ExecutionTimeLimit": "PT0S",
    "Settings/Enabled": "true",
}


def _path(p):
    return "/".join(_N + part for part in p.split("/"))


def task_xml_checks(data, user, exe):
    """(ok, what) pairs for the bytes of a task file meant to start `exe` at `user`'s sign-in."""
    checks = []

    def check(ok, what):
        checks.append((bool(ok), what))
        return ok

    if not check(data[:2] == b"\xff\xfe", "the task file starts with the UTF-16 LE mark"):
        return checks
    try:
        text = data[2:].decode("utf-16-le")
    except UnicodeDecodeError as e:
        check(False, "the task file is UTF-16 LE text: %s" % e)
        return checks
    check(text.startswith('<?xml version="1.0" encoding="UTF-16"?>'),
          "the declaration names UTF-16: %r" % text[:45])
    try:
        # Parsed from the bytes, so that the parser reads the mark and the
        # declaration as Task Scheduler would.
        root = ET.fromstring(data)
    except ET.ParseError as e:
        check(False, "the task file is well-formed XML: %s" % e)
        return checks
    check(root.tag == _N + "Task", "the root is Task in the task namespace: %s" % root.tag)
    check(root.get("version") == "1.2", "schema version 1.2: %r" % root.get("version"))

    def one(p):
        found = root.findall(_path(p))
        if len(found) != 1:
            check(False, "exactly one %s (%d)" % (p, len(found)))
        return found[0] if len(found) == 1 else None

    def text_of(p):
        e = one(p)
        return None if e is None else (e.text or "")

    for p, want in _FIXED.items():
        got = text_of(p)
        check(got == want, "%s is %r: %r" % (p, want, got))
    check(len(root.findall(_path("Triggers") + "/*")) == 1, "the logon trigger is the only trigger")
    got = text_of("Triggers/LogonTrigger/UserId")
    check(got == user, "the logon trigger is %r's: %r" % (user, got))
    got = text_of("Principals/Principal/UserId")
    check(got == user, "the task runs as %r: %r" % (user, got))
    principal = one("Principals/Principal")
    actions = one("Actions")
    if principal is not None and actions is not None:
        check(principal.get("id") and actions.get("Context") == principal.get("id"),
              "the actions run in the principal's context (%r, %r)" % (
                  actions.get("Context"), principal.get("id")))
    check(len(root.findall(_path("Actions") + "/*")) == 1, "one action")
    got = text_of("Actions/Exec/Command")
    check(got == '"%s"' % exe, "Exec/Command is the quoted program path %r: %r" % (exe, got))
    check(root.find(_path("Actions/Exec/Arguments")) is None, "no arguments")
    return checks


def check_task_xml(sb, data, user, exe):
    """Logs every check through the sandbox; True when all passed."""
    return all([sb.check(ok, what) for ok, what in task_xml_checks(data, user, exe)])


# ------------------------------------------------- the checker's own check

_USER, _EXE = "HOST\\user", "C:\\R&D Files\\Zavavizu\\zavavizu.exe"
_GOOD = """<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <Triggers><LogonTrigger><Enabled>true</Enabled><UserId>HOST\\user</UserId></LogonTrigger></Triggers>
  <Principals><Principal id="Author"><UserId>HOST\\user</UserId>
    <LogonType>InteractiveToken</LogonType><RunLevel>HighestAvailable</RunLevel></Principal></Principals>
  <Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>
    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>
    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>
    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit><Enabled>true</Enabled></Settings>
  <Actions Context="Author"><Exec><Command>"C:\\R&amp;D Files\\Zavavizu\\zavavizu.exe"</Command></Exec></Actions>
</Task>
"""

# Each fault must be caught: (what, text replaced, replacement).
_FAULTS = [
    ("another namespace", "2004/02/mit/task", "2004/02/mit/tasks"),
    ("least privilege", "HighestAvailable", "LeastPrivilege"),
    ("a time limit", "PT0S", "PT72H"),
    ("stopped on battery", "<StopIfGoingOnBatteries>false", "<StopIfGoingOnBatteries>true"),
    ("a new instance allowed", "IgnoreNew", "Parallel"),
    ("an unquoted path", '"C:\\R&amp;D Files\\Zavavizu\\zavavizu.exe"',
     "C:\\R&amp;D Files\\Zavavizu\\zavavizu.exe"),
    ("an unescaped ampersand", "R&amp;D", "R&D"),
    ("another user\'s sign-in", "<UserId>HOST\\user</UserId></LogonTrigger>",
     "<UserId>HOST\\other</UserId></LogonTrigger>"),
    ("a boot trigger", "LogonTrigger", "BootTrigger"),
    ("another context", 'Context="Author"', 'Context="System"'),
    ("version 1.1", 'version="1.2" xmlns', 'version="1.1" xmlns'),
]


def _selftest():
    good = b"\xff\xfe" + _GOOD.encode("utf-16-le")
    failed = [w for ok, w in task_xml_checks(good, _USER, _EXE) if not ok]
    bad = 0
    if failed:
        print("FAIL: the good definition is refused: %s" % failed)
        bad += 1
    cases = [("no byte-order mark", _GOOD.encode("utf-16-le")),
             ("UTF-8 bytes", _GOOD.encode("utf-8"))]
    for what, old, new in _FAULTS:
        assert old in _GOOD, what
        cases.append((what, b"\xff\xfe" + _GOOD.replace(old, new).encode("utf-16-le")))
    for what, data in cases:
        caught = [w for ok, w in task_xml_checks(data, _USER, _EXE) if not ok]
        print(("ok:   " if caught else "FAIL: ") + "%s is caught: %s" % (what, caught[:1]))
        bad += not caught
    return 1 if bad else 0


if __name__ == "__main__":
    raise SystemExit(_selftest())
