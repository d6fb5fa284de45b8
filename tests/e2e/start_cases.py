"""End-to-end cases of the runs that come by themselves: the run at start, the retries after a failure, no run for a resume anyone could post, NIST's 4-second rule, and a second start that shows the running copy."""

import time

import run_case as rc
from run_case import OK, SETTINGS_KEY, ADDR1, ADDR2

OPTIONS_KEY = SETTINGS_KEY + "\\Options"


def sync_at_start_on(sb):
    sb.drv("reg-set", OPTIONS_KEY, "SyncAtStart", "1")


def connect_times(sb):
    """(address, time) of each connection the fixture took, in order."""
    return [(e[2], float(e[4])) for e in sb.connections() if len(e) >= 5]


def sync_at_start(sb):
    """With SyncAtStart on, start-up ends with a run that sets the clock."""
    sb.start_fixture(["ok"])
    # Start-up's own time first: a start with the option off, until "Ready".
    began = time.monotonic()
    first, _ = sb.start_ready()
    startup = time.monotonic() - began
    sb.check(sb.drv("close")[0] == 0 and sb.ended(first, 30), "the first start closed")
    sync_at_start_on(sb)
    began = time.monotonic()
    sb.start_app()
    sb.check(sb.drv("find", 30)[0] == 0, "main window found")
    ok = sb.wait_text("Label1", OK, 30)
    done = time.monotonic() - began
    rc.log("  figure: start-up alone %.2f s; with SyncAtStart, process start to %r %.2f s, "
           "%.2f s beyond start-up" % (startup, OK, done, done - startup))
    sb.check(ok and done - startup < 5, "set within 5 s beyond start-up (%.2f s)" % (done - startup))
    conns = sb.connections()
    sb.check(len(conns) == 1 and conns[0][2] == ADDR1, "one connection, to the chosen server: %s" % conns)
    sb.check(sb.text("Label5") != "", "the after time is shown")


def server_late(sb):
    """No server for the first 20 s: the retries find it once it is there."""
    sync_at_start_on(sb)
    began = time.monotonic()
    sb.start_app()
    sb.check(sb.drv("find", 30)[0] == 0, "main window found")
    sb.check(sb.wait_text("Label1", "Cannot find host!", 20), "the run at start found no server")
    time.sleep(max(0.0, began + 20 - time.monotonic()))
    sb.start_fixture(["ok"])
    up = time.monotonic() - began
    ok = sb.wait_text("Label1", OK, 60)
    done = time.monotonic() - began
    rc.log("  figure: server up %.1f s after start, clock set %.1f s after start" % (up, done))
    sb.check(ok and done < 60, "set within 60 s of start (%.1f s)" % done)
    # The first retry (15 s) still found nothing; the second (45 s) asks the
    # chosen server again.
    conns = sb.connections()
    sb.check(len(conns) == 1 and conns[0][2] == ADDR1,
             "the second retry reached the chosen server: %s" % conns)


def other_server_serves(sb):
    """The chosen server refuses, the other serves: the retry asks the other,
    and the list still shows the chosen one."""
    sb.start_fixture(["ok"], addrs=(ADDR2,))
    sb.start_ready()
    began = time.monotonic()
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.check(sb.wait_text("Label1", "Cannot find host!", 20), "the chosen server refused")
    ok = sb.wait_text("Label1", OK, 40)
    rc.log("  figure: set %.1f s after the click" % (time.monotonic() - began))
    sb.check(ok, "the retry set the clock")
    conns = sb.connections()
    sb.check(len(conns) == 1 and conns[0][2] == ADDR2, "the retry asked the other server: %s" % conns)
    sb.check(sb.drv("cursel", "Combo1")[1] == "0" and sb.text("Combo1") == sb.a.server1,
             "the list still shows the chosen server")


def rapid_clicks(sb):
    """Synchronize now hammered for 30 s: no two queries to the server less than 4 s apart."""
    sb.start_fixture(["close"], max_conn=100)
    sb.start_ready()
    code, out = sb.drv("hammer", "Command1", 30, 50, timeout=90)
    ended = time.time()
    sb.check(code == 0, "clicks posted for 30 s: %s" % out)
    # The run a last click started may still be waiting its turn.
    time.sleep(6)
    every = [t for _, t in connect_times(sb)]
    times = [t for t in every if t <= ended]
    gaps = [b - a for a, b in zip(every, every[1:])]
    rc.log("  figure: %s clicks, %d connections in the 30 s (%d in all), smallest gap %s s" % (
        out, len(times), len(every), "%.3f" % min(gaps) if gaps else "-"))
    sb.check(2 <= len(times) <= 8, "at most 8 connections in 30 s, and runs went on (%d)" % len(times))
    sb.check(all(g >= 4.0 for g in gaps), "no two connections less than 4 s apart: %s" %
             ", ".join("%.3f" % g for g in gaps))


def stop_during_spacing(sb):
    """A run right after another waits for the 4 s rule; Stop ends that wait at once."""
    sb.start_fixture(["close"])
    sb.start_ready()
    sb.check(sb.drv("click-until", "Command1", "Label1", OK, 30)[0] == 0, "a first run set the clock")
    time.sleep(0.5)
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked again at once")
    sb.check(sb.drv("wait-text", "Label1", rc.SYNCING, 5)[0] == 0 and
             sb.drv("enabled", "Command2")[1] == "1", "it waits, showing that it runs, Stop open")
    code, took = sb.drv("click-until", "Command2", "Label1", "Synchronization aborted.", 5)
    rc.log("  figure: Stop during the wait took %s ms" % took)
    sb.check(code == 0 and int(took or 9999) < 1000, "Stop ended the wait within a second (%s ms)" % took)
    time.sleep(4)
    sb.check(len(sb.connections()) == 1, "the stopped run asked nothing: %s" % sb.connections())


def resume_message_no_run(sb):
    """A resume posted as a message, as any process could, gives no run: the
    system's own news comes by the callback the program registered, which
    Wine never calls. The run after a resume is the unit tests'."""
    sb.start_fixture(["ok"])
    sb.start_ready()
    sb.check(sb.drv("resume")[0] == 0, "resume posted")
    time.sleep(13)
    sb.check(sb.connections() == [], "no run 10 s after it: %s" % sb.connections())
    sb.check(sb.drv("text", "Label1")[1] == "Ready", "still Ready")


def second_start_shows(sb):
    """A second start brings the running copy's window up, restored and in front."""
    first, hwnd = sb.start_ready()
    sb.check(sb.state().get("visible") == "0", "hidden in the tray at first")
    second = sb.start_app()
    st = sb.wait_state("visible", "1", 20)
    sb.check(st.get("visible") == "1" and st.get("iconic") == "0",
             "the running copy's window is shown and restored (%s)" % st)
    sb.check(sb.ended(second, 10), "the second start ended")
    sb.check(sb.drv("find")[1] == hwnd and first.poll() is None, "the first copy runs on")
    sb.check(sb.drv("box", 1)[0] != 0, "no box was shown")
    sb.screenshot("second-start-shows-window.png")


START_CASES = {
    "sync_at_start": sync_at_start,
    "server_late": server_late,
    "other_server_serves": other_server_serves,
    "rapid_clicks": rapid_clicks,
    "stop_during_spacing": stop_during_spacing,
    "resume_message_no_run": resume_message_no_run,
    "second_start_shows": second_start_shows,
}
