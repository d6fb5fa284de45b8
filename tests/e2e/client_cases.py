"""The tray without the clock service and without the right to set the clock: "Restart as
administrator" in its notice and its menu, and what choosing it does."""

import os
import subprocess
import time

import run_case as rc
from run_case import OK, ADDR1, ADDR2
from tray_cases import NO_RIGHTS, RESTART_ADVICE, watch_tray, run, balloons_after_run, welcomed


def limited_copy(sb):
    """The program started with the limited token, as a standard user's or an unelevated
    administrator's copy runs, its window found and its start-up done."""
    code, out = sb.drv("start-limited", '"Z:%s"' % os.path.abspath(sb.a.exe).replace("/", "\\"))
    sb.check(code == 0, "started with the limited token (%s)" % out)
    sb.check(sb.drv("find", 30)[0] == 0, "its window is there")
    sb.wait_text("Label1", "Ready", 30)
    sb.check(sb.drv("main-token")[1] == "elevated=0 type=3", "unelevated, with the filtered token")
    return out


def restart_as_admin(sb):
    sb.start_fixture(["ahead", "ahead"], (ADDR1, ADDR2))
    welcomed(sb)  # the first start's notice is not this case's
    watch_tray(sb, 90)
    first = limited_copy(sb)
    run(sb, NO_RIGHTS)
    b = balloons_after_run(sb)
    sb.check(len(b) == 1 and b[0]["title"] == NO_RIGHTS and b[0]["info"] == RESTART_ADVICE,
             "the refusal's notice says how to get the right, and points nowhere else: %s" % b)
    sb.drv("menu-open")
    time.sleep(1)
    sb.screenshot("tray-menu-restart-as-admin.png")
    sb.drv("keys", "escape")
    time.sleep(0.5)
    # Chosen by its access key: the copy asks for the rights and hands over.
    code, out = sb.drv("menu", "r")
    sb.check(code == 0, "Restart as administrator chosen (%s)" % out)
    # Wine asks nobody and starts the copy with the token of the one that
    # asked; Windows asks for consent and gives the full token.
    pid = first
    end = time.monotonic() + 30
    while time.monotonic() < end and pid in (first, ""):
        time.sleep(0.5)
        code, pid = sb.drv("pid")
        pid = pid if code == 0 else ""
    sb.check(pid not in (first, ""), "another copy runs now (%s, before %s), started by this one: %s"
             % (pid, first, sb.drv("main-token")[1]))
    sb.check(sb.drv("count")[1] == "1", "one copy")
    sb.wait_text("Label1", NO_RIGHTS, 20)  # it shows what the one before stored as it closed
    sb.screenshot("restarted-as-admin.png")


CLIENT_CASES = {
    "restart_as_admin": restart_as_admin,
}


# ---------------------------------------------------------- with the clock service

def service_for_tray(sb):
    """The clock service installed and running in the case's prefix, with no run at its start."""
    import service_cases as sv
    sv.no_start_run(sb)
    return sv.installed(sb)


def text(sb, name):
    code, out = sb.drv("text", name)
    return out if code == 0 else None


def weaken_to_daytime(sb):
    """Daytime chosen in the tray's menu: whether the service took it, or else the box that
    says it did not, once either shows or 20 s have passed."""
    import service_cases as sv
    sb.check(sb.drv("menu", "p", "d")[0] == 0, "Protocol, Daytime chosen")
    taken, box = False, ""
    end = time.monotonic() + 20
    while time.monotonic() < end and not taken and not box:
        taken = sv.state_of(sv.probe(sb, "state")).get("protocol") == "0"
        code, out = sb.drv("box", 1)
        box = out if code == 0 else ""
    return taken, box


def tray_drives_the_service(sb):
    """The tray, unelevated, asks the service for a daytime run and an NTP run and shows each
    as it goes; a change that weakens the check goes through an elevated copy."""
    import ntp_cases
    import service_cases as sv
    ntp_cases.start_fixture(sb, "ok")
    sb.start_fixture(["ok", "ok"])
    service_for_tray(sb)
    limited_copy(sb)
    sb.check(sv.state_of(sv.probe(sb, "state")).get("protocol") == "0", "the service asks by daytime")
    watcher = sv.probe_start(sb, "watch", 60)
    time.sleep(1)
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.wait_text("Label1", OK, 40)
    sb.check(len(sb.connections()) == 1, "the service asked the daytime server, once: %s" % sb.connections())
    sb.check(text(sb, "Label4") and text(sb, "Label5"), "the times before and after show: %r %r"
             % (text(sb, "Label4"), text(sb, "Label5")))
    sb.drv("tray", 515)
    sb.wait_state("visible", "1", 10)
    time.sleep(1)
    sb.screenshot("tray-through-service-daytime.png")
    sb.drv("minimize")

    # NTP is no weaker than daytime: the tray sends the change itself.
    code, out = sb.drv("menu", "p", "n")
    sb.check(code == 0, "Protocol, NTP chosen (%s)" % out)
    st = {}
    end = time.monotonic() + 10
    while time.monotonic() < end and st.get("protocol") != "1":
        st = sv.state_of(sv.probe(sb, "state"))
        time.sleep(0.3)
    sb.check(st.get("protocol") == "1", "the service asks by NTP now: %s" % st)
    time.sleep(4.5)  # the daytime server's 4 s are the service's to keep, not this case's concern
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked again")
    sb.check(sb.drv("wait-text", "Label1", "Synchronizing; please wait...", 10)[0] == 0
             or text(sb, "Label1") == OK, "the run under way shows")
    sb.wait_text("Label1", OK, 40)
    sb.check(len(ntp_cases.fixture_lines(sb, "request")) >= 1, "the NTP server was asked")
    sb.check(len(sb.connections()) == 1, "and no daytime server again: %s" % sb.connections())
    sb.drv("tray", 515)
    sb.wait_state("visible", "1", 10)
    time.sleep(1)
    sb.screenshot("tray-through-service-ntp.png")
    sb.drv("minimize")
    both = sv.RUN_STEPS + ["Busy on", "Busy off", "Status " + OK]
    seen = sv.watched(watcher, both)
    sb.check(sv.in_order(seen, both),
             "both runs were the service's, step by step: %s" % seen[-4:])

    # Back to daytime weakens the check: the tray starts an elevated copy that sends that
    # one change. Wine asks nobody and gives that copy this one's limited token, so what
    # the service makes of it is Wine's token check; either way the copy asked it.
    sb.drv("menu-open", "p")
    time.sleep(1)
    sb.screenshot("tray-through-service-protocol-menu.png")
    sb.drv("keys", "escape", "escape")
    time.sleep(0.5)
    taken, box = weaken_to_daytime(sb)
    sb.check(taken or "did not take the change" in box,
             "the elevated copy's change reached the service (%s)"
             % ("taken" if taken else "refused: %r" % box))
    if box:
        sb.drv("box-ok")


def tray_ignores_a_squatted_pipe(sb):
    """A program that made the service's pipe before the service started is not the service:
    the tray says nothing to it and sets the clock on its own."""
    import service_cases as sv
    sb.start_fixture(["ok"])
    sv.no_start_run(sb)
    squatter = sv.probe_start(sb, "squat", 80)
    end = time.monotonic() + 20
    while time.monotonic() < end and "squatting" not in sv.probe_lines(squatter):
        time.sleep(0.2)
    sb.check("squatting" in sv.probe_lines(squatter), "another program holds the pipe's name first")
    sv.verb(sb, "--install")
    # Whether the service then runs without its pipe or stops, the pipe is not its.
    sv.wait_service(sb, sv.STOPPED, 5)
    sb.start_ready()
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.wait_text("Label1", OK, 40)
    sb.check(len(sb.connections()) == 1, "the tray's own run asked the server: %s" % sb.connections())


def tray_and_another_client_at_once(sb):
    """Two clients of the service ask for a run at the same moment, and again at once after it:
    NIST's 4 s between two queries to one server hold across them."""
    import service_cases as sv
    sb.start_fixture(["ok"] * 6)
    service_for_tray(sb)
    limited_copy(sb)
    for round in range(2):
        other = sv.probe_start(sb, "run", 40)
        sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked with the other client's ask")
        end = time.monotonic() + 40
        while time.monotonic() < end and other[0].poll() is None:
            time.sleep(0.2)
        sb.wait_text("Label1", OK, 40)
    times = [float(e[-1]) for e in sb.connections()]
    gaps = [b - a for a, b in zip(times, times[1:])]
    sb.check(times and all(g >= 4.0 for g in gaps), "4 s or more between the server's queries: %s" % gaps)


def tray_threads(sb):
    """How many threads the tray's Wine process runs, or None when it is not found."""
    mine = b"WINEPREFIX=" + sb.prefix.encode()
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % d, "rb") as f:
                argv0 = f.read().split(b"\0")[0].lower()
            if not argv0.endswith(b"zavavizu.exe"):
                continue
            with open("/proc/%s/environ" % d, "rb") as f:
                if mine not in f.read().split(b"\0"):
                    continue
            return len(os.listdir("/proc/%s/task" % d))
        except OSError:
            pass
    return None


def tray_serves_the_pipe_in_its_menu(sb):
    """The tray reads the service's pipe on its window's own thread, and goes on reading it
    while its menu's loop holds that thread: another client's run shows in the window
    with the menu still open."""
    import service_cases as sv
    sb.start_fixture(["ok"])
    service_for_tray(sb)
    limited_copy(sb)
    time.sleep(1)
    threads = tray_threads(sb)
    sb.check(threads == 1, "connected, the tray runs one thread, as without the service: %s" % threads)
    code, out = sb.drv("menu-open", "p")
    sb.check(code == 0, "the tray menu is open (%s)" % out)
    time.sleep(0.5)
    other = sv.probe_start(sb, "run", 30)
    sb.wait_text("Label1", OK, 20)
    sb.screenshot("tray-menu-open-service-run.png")
    sb.drv("keys", "escape", "escape")
    end = time.monotonic() + 30
    while time.monotonic() < end and other[0].poll() is None:
        time.sleep(0.2)
    sb.check(len(sb.connections()) == 1, "the service's one run asked the server: %s" % sb.connections())


CLIENT_CASES["tray_serves_the_pipe_in_its_menu"] = tray_serves_the_pipe_in_its_menu


def tray_tells_the_services_runs_as_its_own(sb):
    """The tray picture and tip of a slow run of the service's follow the tray's rules for a
    run of its own: the busy picture and "Synchronizing..." once it has gone on for 250 ms,
    then the clock face and the outcome; the run's first status is no tip of its own."""
    from tray_cases import icons, records
    sb.start_fixture(["held"])
    service_for_tray(sb)
    welcomed(sb)
    watch_tray(sb, 60)
    limited_copy(sb)
    names = icons(sb)
    time.sleep(1)
    mark = len(records(sb))
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    time.sleep(1.5)  # the server holds its answer meanwhile
    sb.screenshot("tray-service-run-busy.png")
    open(sb.release, "w").close()
    sb.wait_text("Label1", OK, 30)
    time.sleep(0.5)
    slow = records(sb)[mark:]
    pictures = [names.get(r["icon"], r["icon"]) for r in slow if r["icon"] != "-"]
    tips = [r["tip"].split("|")[1] for r in slow if r["tip"] != "-" and "|" in r["tip"]]
    sb.check(pictures == ["busy", "normal"], "a slow run: busy, then normal: %s" % pictures)
    # Each tip goes in both of the shell's records.
    # The outcome names the server the service's run asked.
    done = OK + " (time.nist.gov)"
    sb.check(tips and tips[0] == "Synchronizing..." and tips[-1] == done and set(tips) == {"Synchronizing...", done},
             "its tip: Synchronizing..., then the outcome: %s" % tips)


CLIENT_CASES["tray_tells_the_services_runs_as_its_own"] = tray_tells_the_services_runs_as_its_own


def service_value(sb, name):
    """A value of the service's own key, or None while it has none."""
    import service_cases as sv
    r = subprocess.run(["wine", "reg", "query", sv.SERVICE_KEY + r"\Options", "/v", name],
                       env=sb.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    return r.stdout.decode("latin-1").split()[-1] if r.returncode == 0 else None


def tray_drives_an_nts_run_through_the_service(sb):
    """The tray, unelevated, asks the service for an NTS run against chrony and shows it; the
    service keeps the authenticated time in its own key, where no user can lower it."""
    import datetime
    import nts_cases
    import service_cases as sv
    nts_cases.nts_names(sb)
    ca = nts_cases.Ca()
    nts_cases.trust(sb, ca)
    nts_cases.two_operators(sb, ca)
    sv.no_start_run(sb)
    sb.wine("reg", "add", sv.SERVICE_KEY + r"\Options", "/v", "Protocol", "/d", "2", "/f")
    service_for_tray(sb)
    limited_copy(sb)
    sb.check(sv.state_of(sv.probe(sb, "state")).get("protocol") == "2", "the service asks by NTS")
    sb.check(service_value(sb, "AuthenticatedTime") is None, "no authenticated time kept before the run")
    watcher = sv.probe_start(sb, "watch", 60)
    time.sleep(1)
    if not nts_cases.sync(sb, OK, 60):
        return
    one_run = ["Busy on", "Busy off", "Status " + OK]
    seen = sv.watched(watcher, one_run)
    sb.check(sv.in_order(seen, one_run),
             "the run was the service's: %s" % seen[-3:])
    now = datetime.datetime.now()
    sb.stamp_near("before", text(sb, "Label4"), now, 60)
    sb.stamp_near("after", text(sb, "Label5"), now, 60)
    # The time the clock was set, as milliseconds since 0001-01-01 UTC: the floor the next
    # key exchange judges certificates by.
    floor = service_value(sb, "AuthenticatedTime")
    kept = floor is not None and floor.isdigit()
    at = datetime.datetime(1, 1, 1) + datetime.timedelta(milliseconds=int(floor)) if kept else None
    sb.check(kept and abs((at - datetime.datetime.utcnow()).total_seconds()) <= 60,
             "the service's key holds the authenticated-time floor, the set's time (%r: %s)" % (floor, at))
    mine = sb.settings(r"Software\Razeduru Zavavizu").get("Options\\AuthenticatedTime")
    sb.check(mine is None, "and the user's key none (%r)" % mine)
    sb.drv("tray", 515)
    sb.wait_state("visible", "1", 10)
    time.sleep(1)
    sb.screenshot("tray-through-service-nts.png")
    sb.drv("minimize")


CLIENT_CASES.update({
    "tray_drives_the_service": tray_drives_the_service,
    "tray_drives_an_nts_run_through_the_service": tray_drives_an_nts_run_through_the_service,
    "tray_ignores_a_squatted_pipe": tray_ignores_a_squatted_pipe,
    "tray_and_another_client_at_once": tray_and_another_client_at_once,
})


def tray_sees_the_service_killed_mid_run(sb):
    """The service killed during a run the tray asked for: the tray says so, works on its own,
    and goes back to the service once it runs again."""
    import service_cases as sv
    sb.start_fixture(["hold", "ok", "ok"], hold=6)
    st = service_for_tray(sb)
    limited_copy(sb)
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.check(sb.wait_connection(1, 20), "the service's run has asked the server")
    sb.check(text(sb, "Label1") == "Synchronizing; please wait...", "the run under way shows: %r" % text(sb, "Label1"))
    subprocess.run(["wine", "taskkill", "/F", "/PID", st.get("pid")], env=sb.env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    sb.wait_text("Label1", "The clock service stopped during the run!", 20)
    sb.drv("tray", 515)
    sb.wait_state("visible", "1", 10)
    time.sleep(1)
    sb.screenshot("tray-service-killed.png")
    sb.drv("minimize")
    # Back by its recovery, or else by hand.
    again = sv.wait_service(sb, sv.RUNNING, 5)
    if again.get("state") != sv.RUNNING or again.get("pid") == st.get("pid"):
        subprocess.run(["wine", "sc", "start", "Zavavizu"], env=sb.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        again = sv.wait_service(sb, sv.RUNNING, 20)
    sb.check(again.get("state") == sv.RUNNING and again.get("pid") != st.get("pid"),
             "the service runs again, in a new process: %s" % again)
    # The tray looks for it every 2 s and takes its state: the last status it kept.
    watcher = sv.probe_start(sb, "watch", 30)
    time.sleep(4)
    before = len(sb.connections())
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked again")
    sb.wait_text("Label1", OK, 40)
    one_run = ["Busy on", "Busy off", "Status " + OK]
    seen = sv.watched(watcher, one_run)
    sb.check(sv.in_order(seen, one_run),
             "that run was the service's again: %s" % seen[-3:])
    sb.check(len(sb.connections()) == before + 1, "one query for it: %s" % sb.connections())


CLIENT_CASES["tray_sees_the_service_killed_mid_run"] = tray_sees_the_service_killed_mid_run


def tray_live_while_elevating(sb):
    """A change that weakens the check starts the elevated copy through the system's prompt:
    the window answers all the while, and the copy's word still reaches the tray."""
    import service_cases as sv
    service_for_tray(sb)
    sv.probe(sb, "set", "protocol", 1)  # the probe runs with the full token under Wine
    limited_copy(sb)
    end = time.monotonic() + 10
    while time.monotonic() < end and sv.state_of(sv.probe(sb, "state")).get("protocol") != "1":
        time.sleep(0.3)
    time.sleep(1)  # the tray has the service's state by now
    ping = sb.drv_start("ping", 12, 100)
    time.sleep(1)
    taken, box = weaken_to_daytime(sb)
    sb.check(taken or "did not take the change" in box,
             "the elevated copy's word reached the tray (%s)" % ("taken" if taken else "refused: %r" % box))
    code, out = sb.drv_finish(ping, 40)
    rc.log("  window answers: " + out)
    sb.check(code == 0, "the window answered within a second throughout: %s" % out)
    if box:
        sb.screenshot("tray-elevated-copy-answered.png")
        sb.drv("box-ok")


def tray_exit_during_service_run(sb):
    """Exit while the service's run waits for the server: the tray stores no abort, and the
    run goes on in the service to its end."""
    import service_cases as sv
    sb.start_fixture(["hold"], hold=6)
    service_for_tray(sb)
    limited_copy(sb)
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.check(sb.wait_connection(1, 20), "the service's run has asked the server")
    sb.check(text(sb, "Label1") == "Synchronizing; please wait...", "the run under way shows")
    sb.check(sb.drv("menu", "e")[0] == 0, "&Exit chosen")
    sb.check(sb.drv("wait-gone", 30)[0] == 0, "the tray ended")
    status = sb.settings().get("Data\\Status", "")
    sb.check(not status.startswith("Synchronization aborted"), "no abort stored: %r" % status)
    # Answered now: the fixture's wait for a request and its hold together would come
    # near the service's 10 s for a reply.
    open(sb.release, "w").close()
    st = {}
    end = time.monotonic() + 30
    while time.monotonic() < end and st.get("status") != "Successful":
        st = sv.state_of(sv.probe(sb, "state"))
        time.sleep(0.5)
    sb.check(st.get("status") == "Successful", "the service's run went on to its end: %s" % st)
    sb.check(len(sb.connections()) == 1, "asked once: %s" % sb.connections())


def tray_names_the_services_server(sb):
    """The list's first server is gone: the service's run fails there and its retry asks the
    other, which answers. The service's state and the tray's tip name each run's own server."""
    import service_cases as sv
    from tray_cases import records
    sb.start_fixture(["ok"], (ADDR2,))
    welcomed(sb)
    watch_tray(sb, 90)
    service_for_tray(sb)
    limited_copy(sb)
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.check(sb.drv("wait-not", "Label1", "Synchronizing; please wait...", 20)[0] == 0, "the first run ended")
    failed = text(sb, "Label1")
    sb.check(failed not in (None, OK), "it failed at the first server: %r" % failed)
    sb.check(sv.state_of(sv.probe(sb, "state")).get("server") == sb.a.server1, "the service names the first")
    sb.wait_text("Label1", OK, 40)  # the retry, 15 s on
    sb.check(sv.state_of(sv.probe(sb, "state")).get("server") == sb.a.server2,
             "the service names the retry's server")
    sb.check([e[2] for e in sb.connections()] == [ADDR2], "the retry asked the second: %s" % sb.connections())
    time.sleep(1)
    tips = [r["tip"].split("|")[1] for r in records(sb) if r["tip"] != "-" and "|" in r["tip"]]
    sb.check("%s (%s)" % (failed, sb.a.server1) in tips, "the tip named the first after its failure: %s" % tips)
    sb.check("%s (%s)" % (OK, sb.a.server2) in tips, "and the second after the success: %s" % tips)


def tray_chooses_the_services_server(sb):
    """The list shows the service's choice, not the user's own; a choice made there is the
    service's, and its next run asks that server first."""
    import service_cases as sv
    sb.start_fixture(["ok"], (ADDR2,))  # the list's first server is gone
    welcomed(sb)
    sb.wine("reg", "add", sv.USER_KEY + r"\Servers", "/v", "ServerSetting", "/d", "1", "/f")
    sb.wine("reg", "add", sv.SERVICE_KEY + r"\Servers", "/v", "ServerSetting", "/d", "0", "/f")
    service_for_tray(sb)
    limited_copy(sb)

    def cursel(want, secs=10):
        end = time.monotonic() + secs
        while sb.drv("cursel", "Combo1")[1] != want and time.monotonic() < end:
            time.sleep(0.2)
        return sb.drv("cursel", "Combo1")[1]
    sb.check(cursel("0") == "0", "the list shows the service's choice, not the user's own")
    sb.check(sb.drv("select", "Combo1", 1)[0] == 0, "the second server chosen")
    end = time.monotonic() + 10
    while sv.state_of(sv.probe(sb, "state")).get("chosen") != "1" and time.monotonic() < end:
        time.sleep(0.5)
    sb.check(sv.state_of(sv.probe(sb, "state")).get("chosen") == "1", "the service took the choice")
    r = subprocess.run(["wine", "reg", "query", sv.SERVICE_KEY + r"\Servers", "/v", "ServerSetting"], env=sb.env,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    sb.check(r.stdout.rstrip().endswith(b"1"), "and stored it in its key: %r" % r.stdout[-40:])
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    end = time.monotonic() + 20
    while text(sb, "Label1") in ("Ready", "Synchronizing; please wait...") and time.monotonic() < end:
        time.sleep(0.2)
    outcome = text(sb, "Label1")
    sb.check(outcome == OK, "the run's first server answered: %r" % outcome)
    sb.check([e[2] for e in sb.connections()] == [ADDR2], "its run asked the second first: %s" % sb.connections())
    sb.drv("tray", 515)
    sb.wait_state("visible", "1", 10)
    time.sleep(1)
    sb.screenshot("service-server-choice.png")


CLIENT_CASES["tray_chooses_the_services_server"] = tray_chooses_the_services_server
CLIENT_CASES["tray_names_the_services_server"] = tray_names_the_services_server
CLIENT_CASES["tray_live_while_elevating"] = tray_live_while_elevating
CLIENT_CASES["tray_exit_during_service_run"] = tray_exit_during_service_run
