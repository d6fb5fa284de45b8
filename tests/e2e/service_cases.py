"""The end-to-end cases of the clock service: installed in the case's prefix as the setup installs it, driven through its pipe by the tests' own client."""

import os
import signal
import subprocess
import time

import ntp_cases
import nts_cases
import run_case as rc
from nts_cases import protected_folder
from run_case import OK, ADDR1

SERVICE_KEY = r"HKLM\Software\Razeduru Zavavizu\Service"
POLICY_KEY = r"HKLM\Software\Policies\Razeduru\Zavavizu"
USER_KEY = r"HKCU\Software\Razeduru Zavavizu"
RUNNING, STOPPED = "4", "1"


def service_files(sb):
    here = os.path.dirname(sb.a.exe)
    return [os.path.join(here, "zavavizu-service.exe"), os.path.join(here, "zavavizu-nts.dll")]


def verb(sb, name):
    """The service program's verb from its protected folder, as the setup runs it; its exit code."""
    _, win = protected_folder(sb, "Zavavizu", service_files(sb))
    r = subprocess.run(["wine", win + "\\zavavizu-service.exe", name], env=sb.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return r.returncode


def probe_cmd(sb, *args):
    return ["wine", os.path.join(os.path.dirname(sb.a.driver), "zv_pipe_probe.exe")] + [str(a) for a in args]


def probe(sb, *args, timeout=60):
    """The probe's lines."""
    out = os.path.join(sb.dir, "pipe-probe.out")
    with open(out, "w+b") as o:
        subprocess.run(probe_cmd(sb, *args), env=sb.env, stdout=o, stderr=subprocess.DEVNULL, timeout=timeout)
        o.seek(0)
        lines = o.read().decode("utf-8", "replace").replace("\r\n", "\n").strip().split("\n")
    for l in lines:
        rc.log("  probe %s: %s" % (args[0], l))
    return lines


def probe_start(sb, *args):
    n = len(sb.procs)
    out = os.path.join(sb.dir, "pipe-probe-bg%d.out" % n)
    with open(out, "wb") as o:
        p = subprocess.Popen(probe_cmd(sb, *args), env=sb.env, stdout=o, stderr=subprocess.DEVNULL)
    sb.procs.append(p)
    return p, out


def probe_lines(handle):
    with open(handle[1], "rb") as f:
        return f.read().decode("utf-8", "replace").replace("\r\n", "\n").strip().split("\n")


def service(sb):
    """The service manager's word on the service: state, pid, exit, start, account."""
    line = probe(sb, "service")[0]
    head, _, account = line.partition(" account=")
    st = dict(kv.split("=", 1) for kv in head.split()[1:] if "=" in kv)
    if account:
        st["account"] = account
    return st


def wait_service(sb, state, secs):
    end = time.monotonic() + secs
    st = {}
    while time.monotonic() < end:
        st = service(sb)
        if st.get("state") == state:
            return st
        time.sleep(0.5)
    rc.log("  the service stayed %s" % st)
    return st


def state_of(lines):
    for l in lines:
        if l.startswith("state "):
            return dict(kv.split("=", 1) for kv in l.split()[1:] if "=" in kv)
    return {}


def no_start_run(sb):
    # The service's own key, as an administrator leaves it before the start:
    # no run at start, so that each case's runs are its own.
    sb.wine("reg", "add", SERVICE_KEY + r"\Options", "/v", "SyncAtStart", "/d", "0", "/f")


def installed(sb):
    code = verb(sb, "--install")
    sb.check(code == 0, "--install from a protected folder exits 0 (%d)" % code)
    st = wait_service(sb, RUNNING, 20)
    sb.check(st.get("state") == RUNNING, "the service runs: %s" % st)
    return st


def service_install(sb):
    st = installed(sb)
    sb.check(st.get("start") == "2", "it starts automatically: %s" % st)
    sb.check(st.get("account", "").lower() == r"nt authority\localservice", "it runs as LocalService: %s" % st)
    sb.check(st.get("pid", "0") != "0", "in a process of its own")
    r = subprocess.run(["wine", "reg", "query", SERVICE_KEY + r"\Options"], env=sb.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sb.check(r.returncode == 0, "its key and sections are made")
    sb.check(verb(sb, "--install") == 0, "a second --install exits 0")
    sb.check(wait_service(sb, RUNNING, 10).get("state") == RUNNING, "and the service still runs")
    # A folder that others may change after the install: the service does not run from it.
    sc = lambda *a: subprocess.run(["wine", "sc"] + list(a), env=sb.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=60).returncode
    sc("stop", "Zavavizu")
    sb.check(wait_service(sb, STOPPED, 20).get("state") == STOPPED, "sc stop stops it")
    folder = os.path.join(sb.prefix, "drive_c", "Zavavizu")
    os.chmod(folder, 0o777)
    sc("start", "Zavavizu")
    time.sleep(2)
    st = wait_service(sb, STOPPED, 20)
    sb.check(st.get("state") == STOPPED and st.get("exit") == "5",
             "from a folder others can change it stops at once, access denied: %s" % st)
    os.chmod(folder, 0o755)
    sb.check(verb(sb, "--uninstall") == 0, "--uninstall exits 0")
    gone = service(sb)
    sb.check("state" not in gone, "the service is gone: %s" % gone)
    r = subprocess.run(["wine", "reg", "query", SERVICE_KEY], env=sb.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sb.check(r.returncode != 0, "its key is gone")
    sb.check(verb(sb, "--uninstall") == 0, "a second --uninstall exits 0")
    # From a folder everyone may change the service is not made at all.
    folder, win = protected_folder(sb, "Open", service_files(sb))
    os.chmod(folder, 0o777)
    r = subprocess.run(["wine", win + "\\zavavizu-service.exe", "--install"], env=sb.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    sb.check(r.returncode == 5, "--install from a folder others can change is refused (%d)" % r.returncode)
    sb.check("state" not in service(sb), "and makes no service")


def steps(lines):
    return [l[5:] for l in lines if l.startswith("step ")]


def in_order(got, want):
    at = 0
    for w in want:
        try:
            at = got.index(w, at) + 1
        except ValueError:
            return False
    return True


def watched(watcher, want, secs=10):
    """The steps a watching client has written, once they hold want in order or secs have
    passed: it hears each step when the tray does, but writes it out in its own time."""
    end = time.monotonic() + secs
    while True:
        seen = steps(probe_lines(watcher))
        if in_order(seen, want) or time.monotonic() >= end:
            return seen
        time.sleep(0.2)


RUN_STEPS = ["Busy on", "Lamp 1 on", "Lamp 2 on", "Lamp 3 on", "Lamp 4 on", "Lamp 5 on", "Lamp 6 on",
             "Busy off", "Status " + OK]


def service_daytime_run(sb):
    sb.start_fixture(["ok"])
    no_start_run(sb)
    installed(sb)
    lines = probe(sb, "run", 40)
    got = steps(lines)
    sb.check(in_order(got, RUN_STEPS), "each step of the run came through the pipe, in order")
    sb.check(len(sb.connections()) == 1, "the service asked the daytime server once: %s" % sb.connections())
    after = state_of(probe(sb, "state"))
    sb.check(after.get("status") == "Successful", "a new client sees the outcome: %s" % after)


def service_ntp_run(sb):
    ntp_cases.start_fixture(sb, "ok")
    sb.start_fixture(["ok"])
    no_start_run(sb)
    sb.wine("reg", "add", SERVICE_KEY + r"\Options", "/v", "Protocol", "/d", "1", "/f")
    installed(sb)
    got = steps(probe(sb, "run", 40))
    sb.check(in_order(got, ["Busy on", "Busy off", "Status " + OK]), "the NTP run ended well: %s" % got[-3:])
    sb.check(len(ntp_cases.fixture_lines(sb, "request")) >= 1, "the NTP server was asked")
    sb.check(len(sb.connections()) == 0, "and no daytime server")


def service_trusts_only_the_machine(sb):
    ntp_cases.start_fixture(sb, "ok")
    sb.start_fixture(["ok"])
    no_start_run(sb)
    sb.wine("reg", "add", SERVICE_KEY + r"\Options", "/v", "Protocol", "/d", "1", "/f")
    # What any program of the user may write: the service never reads it.
    sb.wine("reg", "add", USER_KEY + r"\Options", "/v", "Protocol", "/d", "0", "/f")
    sb.wine("reg", "add", USER_KEY + r"\Options", "/v", "SyncAtStart", "/d", "1", "/f")
    sb.wine("reg", "add", USER_KEY + r"\HowOften", "/v", "Value", "/d", "7", "/f")
    sb.wine("reg", "add", POLICY_KEY, "/v", "Period", "/t", "REG_DWORD", "/d", "5", "/f")
    sb.wine("reg", "add", POLICY_KEY, "/v", "Notices", "/t", "REG_DWORD", "/d", "9", "/f")
    installed(sb)
    st = state_of(probe(sb, "state"))
    sb.check(st.get("protocol") == "1", "HKCU's Protocol 0 changes nothing: %s" % st)
    sb.check(st.get("period") == "5" and st.get("policy") == "2",
             "the policy's period holds, its out-of-range Notices counts as absent: %s" % st)
    lines = probe(sb, "set", "period", 3)
    sb.check("result 4 2" in lines, "a period the policy holds is refused: %s" % lines)
    got = steps(probe(sb, "run", 40))
    sb.check(in_order(got, ["Busy off", "Status " + OK]), "the run went by NTP: %s" % got[-2:])
    sb.check(len(sb.connections()) == 0, "no daytime server was asked")
    lines = probe(sb, "set", "syncatstart", 1)
    sb.check("result 5 0" in lines, "a switch the policy leaves alone is set")
    r = subprocess.run(["wine", "reg", "query", SERVICE_KEY + r"\Options", "/v", "SyncAtStart"], env=sb.env,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    sb.check(b"SyncAtStart" in r.stdout and r.stdout.rstrip().endswith(b"1"),
             "and stored in the service's key: %r" % r.stdout[-40:])


def service_broken_client(sb):
    sb.start_fixture(["ok"])
    no_start_run(sb)
    installed(sb)
    watcher = probe_start(sb, "watch", 30)
    time.sleep(2)
    for raw, what in (("0400ff00", "a length past its bytes"), ("09000000", "an unknown type"),
                      ("", "a message longer than any")):
        lines = probe(sb, "send-raw", raw)
        sb.check(lines[-1] == "closed", "%s closes that client: %s" % (what, lines[-1]))
    got = steps(probe(sb, "run", 40))
    sb.check(in_order(got, RUN_STEPS), "the service goes on for another client")
    seen = watched(watcher, RUN_STEPS)
    sb.check(in_order(seen, RUN_STEPS), "and the client that watched all along saw each step")


def service_pipe_squatted(sb):
    no_start_run(sb)
    squatter = probe_start(sb, "squat", 60)
    end = time.monotonic() + 20
    while time.monotonic() < end and "squatting" not in probe_lines(squatter):
        time.sleep(0.2)
    sb.check("squatting" in probe_lines(squatter), "another program holds the pipe's name first")
    verb(sb, "--install")
    st = wait_service(sb, STOPPED, 20)
    sb.check(st.get("state") == STOPPED and st.get("exit", "0") != "0",
             "the service does not share the name: it stops and says why: %s" % st)


def service_killed_mid_run(sb):
    sb.start_fixture(["hold", "ok"], hold=6)
    no_start_run(sb)
    st = installed(sb)
    running = probe_start(sb, "run", 40)
    sb.check(sb.wait_connection(1, 20), "the run has asked the server")
    pid = st.get("pid")
    subprocess.run(["wine", "taskkill", "/F", "/PID", pid], env=sb.env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    end = time.monotonic() + 20
    while time.monotonic() < end and running[0].poll() is None:
        time.sleep(0.2)
    lines = probe_lines(running)
    sb.check("closed" in lines, "the client sees the pipe break: %s" % lines[-2:])
    # Wine's service manager applies no recovery actions: the restart is asked here.
    sb.check(subprocess.run(["wine", "sc", "start", "Zavavizu"], env=sb.env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=60).returncode == 0, "sc start brings it back")
    again = wait_service(sb, RUNNING, 20)
    sb.check(again.get("state") == RUNNING and again.get("pid") not in ("0", pid),
             "the service runs again, in a new process: %s" % again)
    got = steps(probe(sb, "run", 40))
    sb.check(in_order(got, RUN_STEPS), "and a run through its pipe ends well")


def service_two_clients_at_once(sb):
    # The first reply is held, so that the second client asks during the run.
    sb.start_fixture(["hold", "ok"], hold=3)
    no_start_run(sb)
    installed(sb)
    first = probe_start(sb, "run", 40)
    sb.check(sb.wait_connection(1, 20), "the run has asked the server")
    second = probe_start(sb, "run", 40)
    for p in (first, second):
        try:
            p[0].wait(45)
        except subprocess.TimeoutExpired:
            pass
    for n, p in (("first", first), ("second", second)):
        got = steps(probe_lines(p))
        sb.check(in_order(got, ["Busy off", "Status " + OK]), "the %s client saw the run end well" % n)
    sb.check(len(sb.connections()) == 1, "the second request joined the run: %s" % sb.connections())
    got = steps(probe(sb, "run", 40))
    sb.check(in_order(got, ["Busy off", "Status " + OK]), "a run right after ends well too")
    c = sb.connections()
    gap = float(c[1][4]) - float(c[0][4]) if len(c) == 2 else 0
    sb.check(len(c) == 2 and gap >= 4.0, "and asked the same server 4 s after the last query at the earliest (%.2f s)" % gap)


def service_nts_run(sb):
    nts_cases.nts_names(sb)
    ca = nts_cases.Ca()
    nts_cases.trust(sb, ca)
    nts_cases.two_operators(sb, ca)
    no_start_run(sb)
    sb.wine("reg", "add", SERVICE_KEY + r"\Options", "/v", "Protocol", "/d", "2", "/f")
    installed(sb)
    got = steps(probe(sb, "run", 60, timeout=90))
    sb.check(in_order(got, ["Busy on", "Busy off", "Status " + OK]), "the NTS run ended well: %s" % got[-4:])
    r = subprocess.run(["wine", "reg", "query", SERVICE_KEY + r"\Options", "/v", "AuthenticatedTime"],
                       env=sb.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    value = r.stdout.decode("latin-1").split()[-1] if r.returncode == 0 else ""
    sb.check(value.isdigit(), "the certificates' floor is kept in the service's own key (%r)" % value)


def service_stopped_mid_run(sb):
    # The server holds its reply far longer than the stop may take.
    sb.start_fixture(["hold"], hold=30)
    no_start_run(sb)
    installed(sb)
    running = probe_start(sb, "run", 40)
    sb.check(sb.wait_connection(1, 20), "the run waits for the server")
    asked = time.monotonic()
    subprocess.run(["wine", "sc", "stop", "Zavavizu"], env=sb.env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    st = wait_service(sb, STOPPED, 15)
    took = time.monotonic() - asked
    sb.check(st.get("state") == STOPPED and st.get("exit") == "0",
             "a stop during the run's wait ends the service cleanly in %.1f s: %s" % (took, st))
    try:
        running[0].wait(15)
    except subprocess.TimeoutExpired:
        pass
    sb.check("closed" in probe_lines(running), "and its client sees the pipe close")


SERVICE_CASES = {
    "service_stopped_mid_run": service_stopped_mid_run,
    "service_nts_run": service_nts_run,
    "service_two_clients_at_once": service_two_clients_at_once,
    "service_install": service_install,
    "service_daytime_run": service_daytime_run,
    "service_ntp_run": service_ntp_run,
    "service_trusts_only_the_machine": service_trusts_only_the_machine,
    "service_broken_client": service_broken_client,
    "service_pipe_squatted": service_pipe_squatted,
    "service_killed_mid_run": service_killed_mid_run,
}
