"""What the tray tells of the runs, read from the records the shell gets: the
busy picture of a slow run, the warning after a refusal until the next
success, the tip during a run and its 4-second wait, and the balloons."""

import os
import subprocess
import time

from run_case import OK, ADDR1, ADDR2

OPTIONS_KEY = r"HKCU\Software\Razeduru Zavavizu\Options"
NO_RIGHTS = "Cannot set the PC clock: administrator rights are needed!"
# An unelevated copy: it can start again as administrator.
RESTART_ADVICE = ("Click here to restart Zavavizu as administrator, or choose 'Restart as administrator' "
                  "in this menu.")
# An elevated copy refused: nothing it could restart into would do better.
RIGHTS_ADVICE = ("Windows did not let Zavavizu set the clock. An administrator can grant your account the "
                 "'Change the system time' right.")


def welcomed(sb):
    """A user who has started the program before: no first start's notice."""
    sb.wine("reg", "add", OPTIONS_KEY, "/v", "Welcomed", "/d", "1", "/f")


def watch_tray(sb, secs):
    """The driver's tray window, before the program adds its icon."""
    path = os.path.join(sb.dir, "tray.log")
    sb.tray_log = path
    sb.drv_start("tray-watch", "Z:" + path.replace("/", "\\"), secs)
    for _ in range(100):
        if os.path.exists(path) and "watching" in open(path).read():
            return
        time.sleep(0.1)
    raise RuntimeError("the tray watcher did not start")


def records(sb):
    out = []
    with open(sb.tray_log) as f:
        for line in f.read().splitlines():
            if line.startswith("msg="):
                out.append(dict(part.split("=", 1) for part in line.split("\t") if "=" in part))
    return out


def balloons(recs):
    """The balloons shown; one with no text takes the last one down."""
    return [r for r in recs if r["title"] not in ("-", "")]


def balloons_after_run(sb):
    """The balloons so far, once one has come or 3 s have passed: the balloon
    follows the status text, and the shell may get it a moment later. Then
    half a second more, for a second one to show if it were to come."""
    for _ in range(30):
        if balloons(records(sb)):
            break
        time.sleep(0.1)
    time.sleep(0.5)
    return balloons(records(sb))


def icons(sb, size=16):
    """The picture of each icon record, by the bits of the three pictures as
    the program's file holds them, at the tray's size."""
    names = {}
    exe = "Z:" + os.path.abspath(sb.a.exe).replace("/", "\\")
    for resource, name in (("BUSY", "busy"), ("CLOCK", "normal"), ("WARNING", "warning")):
        code, bits = sb.drv("icon-bits", exe, resource, size)
        sb.check(code == 0 and bits.startswith("%dx%d" % (size, size)), "%s at %d px: %s" % (resource, size, bits))
        names[bits] = name
    sb.check(len(names) == 3, "the three pictures differ in their bits")
    return names


def run(sb, outcome, secs=40):
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    return sb.wait_text("Label1", outcome, secs)


def settled(sb, mark, done, secs=5):
    """The shell's records from mark on, once done(them) holds or secs have passed: the
    shell gets the tray's last calls of a run a moment after the window shows its outcome."""
    end = time.monotonic() + secs
    while True:
        recs = records(sb)[mark:]
        if done(recs) or time.monotonic() >= end:
            return recs
        time.sleep(0.1)


def tray_states(sb):
    # A slow success, two refusals (the second one within 4 s: it waits for
    # the server's turn), then a quick success. Each refusal asks both servers.
    sb.start_fixture(["held", "ahead", "ahead", "ahead", "ahead", "ok"], (ADDR1, ADDR2))
    welcomed(sb)
    watch_tray(sb, 95)
    sb.start_ready()
    names = icons(sb)
    mark = len(records(sb))

    def pictures(recs):
        return [names.get(r["icon"], r["icon"]) for r in recs if r["icon"] != "-"]

    def tips(recs):
        return [r["tip"].split("|")[1] for r in recs if r["tip"] != "-" and "|" in r["tip"]]

    def told_success(recs):
        return bool(tips(recs)) and tips(recs)[-1].startswith("Set ") and pictures(recs)[-1:] == ["normal"]

    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    time.sleep(1.5)  # the server holds its answer meanwhile
    open(sb.release, "w").close()
    run_end = sb.wait_text("Label1", OK, 30)
    slow = settled(sb, mark, told_success)
    mark += len(slow)
    run(sb, NO_RIGHTS)
    refused = settled(sb, mark, lambda r: pictures(r)[-1:] == ["warning"] and bool(balloons(r))
                      and NO_RIGHTS + " (%s)" % sb.a.server1 in tips(r))
    mark += len(refused)
    run(sb, NO_RIGHTS)
    # A busy picture of its wait is followed by the warning again.
    again = settled(sb, mark, lambda r: pictures(r)[-1:] != ["busy"])
    mark += len(again)
    time.sleep(4.5)
    code, quick_ms = sb.drv("click-until", "Command1", "Label1", OK, 30)
    sb.check(code == 0, "a last run succeeds, in %s ms" % quick_ms)
    quick = settled(sb, mark, told_success)
    if not run_end:
        return

    first = records(sb)[0]
    sb.check(first["msg"] == "0" and names.get(first["icon"]) == "normal",
             "added with the normal picture: %s" % first)
    sb.check(pictures(slow) == ["busy", "normal"], "a slow run: busy, then normal: %s" % pictures(slow))
    sb.check("Synchronizing..." in tips(slow) and tips(slow)[-1].startswith("Set "),
             "its tip: Synchronizing..., then the outcome: %s" % tips(slow))
    sb.check(pictures(refused)[-1:] == ["warning"], "a refusal ends with the warning: %s" % pictures(refused))
    sb.check(NO_RIGHTS + " (%s)" % sb.a.server1 in tips(refused),
             "the whole refusal and its server in the larger record's tip: %s" % tips(refused))
    sb.check(any(t.startswith("Cannot set the PC clock: administrator") and t.endswith("...")
                 or t.endswith("\\u2026") for t in tips(refused)),
             "the first record's tip is cut at a word: %s" % tips(refused))
    b = balloons(refused)
    sb.check(len(b) == 1 and b[0]["title"] == NO_RIGHTS and b[0]["info"] == RIGHTS_ADVICE.replace(" ", " ")
             and b[0]["infoflags"] == "2",
             "one balloon, with the warning sign, titled with the refusal: %s" % b)
    # The refused run came right after the slow one's query to the same server.
    sb.check("Waiting for the server's turn..." in tips(refused),
             "a run within 4 s waits and says so: %s" % tips(refused))
    sb.check(pictures(again) in ([], ["busy", "warning"]), "the warning stays: %s" % pictures(again))
    sb.check(balloons(again) == [], "no second balloon for the same refusal")
    # The busy picture comes only 250 ms into a run.
    want = [["normal"]] if int(quick_ms or 0) < 200 else [["normal"], ["busy", "normal"]]
    sb.check(pictures(quick) in want, "a success after %s ms: %s" % (quick_ms, pictures(quick)))
    sb.check(tips(quick)[-1].startswith("Set "), "the tip tells the success: %s" % tips(quick))
    sb.screenshot("tray-states-end.png")


def tray_notices(sb):
    # Refused runs with the window shown, after a stop, and with notices off:
    # not one balloon. Then on again: one. (Each run waits out NIST's 4 s
    # itself where it must.)
    sb.start_fixture(["ahead", "ahead", "held", "ahead", "ahead", "ok", "ahead", "ahead",
                      "ok", "ahead", "ahead"], (ADDR1, ADDR2), max_conn=16)
    welcomed(sb)
    watch_tray(sb, 100)
    sb.start_ready()
    sb.drv("tray", 515)
    sb.check(sb.wait_state("visible", "1", 10).get("visible") == "1", "the window is shown")
    run(sb, NO_RIGHTS)
    sb.drv("minimize")
    sb.check(sb.wait_state("visible", "0", 10).get("visible") == "0", "the window is hidden again")
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    time.sleep(1)
    sb.check(sb.drv("click", "Command2")[0] == 0, "Stop clicked")
    sb.wait_text("Label1", "Synchronization aborted.", 20)
    run(sb, NO_RIGHTS)  # the streak was told in the window: nothing now either
    sb.check(balloons(records(sb)) == [],
             "no balloon with the window shown, after a stop, nor for the same streak")
    run(sb, OK)
    sb.check(sb.drv("menu-item", "mPopNotices")[0] == 0, "Show notices turned off")
    run(sb, NO_RIGHTS)
    sb.check(balloons(records(sb)) == [], "no balloon with notices off")
    sb.check(sb.settings().get("Options\\Notices") == "0", "stored as off")
    run(sb, OK)
    sb.check(sb.drv("menu-item", "mPopNotices")[0] == 0, "Show notices turned on")
    run(sb, NO_RIGHTS)
    b = balloons_after_run(sb)
    sb.check(len(b) == 1 and b[0]["title"] == NO_RIGHTS, "on again: one balloon: %s" % b)


def tray_shots(dpi):
    """The tray of Wine's own desktop at a display scale, at each state: the
    normal picture, the busy one of a held run, the warning's balloon, and
    the warning after it."""
    def case(sb):
        values = [(r"HKEY_CURRENT_USER\Software\Wine\Explorer", "Desktop", "Default"),
                  (r"HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops", "Default", "800x600")]
        if dpi != 96:
            values.append((r"HKEY_CURRENT_USER\Control Panel\Desktop", "LogPixels", dpi))
        sb.set_registry(values)
        # Wine's desktop comes with the next start of the prefix's wineserver.
        for step in (["-k"], ["-w"], ["-p"]):
            subprocess.run(["wineserver"] + step, env=sb.env, timeout=30)
        sb.start_fixture(["held", "ahead", "ahead"], (ADDR1, ADDR2))
        welcomed(sb)  # the first start's notice has shots of its own
        sb.start_ready()
        time.sleep(2)
        sb.check(sb.drv("tray-present")[1] == "1", "the icon is in the desktop's tray")
        sb.screenshot("tray-%d-normal.png" % dpi)
        sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
        time.sleep(1.5)
        sb.screenshot("tray-%d-busy.png" % dpi)
        open(sb.release, "w").close()
        sb.wait_text("Label1", OK, 30)
        run(sb, NO_RIGHTS)
        for n in range(4):
            time.sleep(0.7)
            sb.screenshot("tray-%d-balloon%d.png" % (dpi, n))
        time.sleep(16)  # the balloon's time is up
        sb.screenshot("tray-%d-warning.png" % dpi)
    return case


TRAY_CASES = {
    "tray_states": tray_states,
    "tray_notices": tray_notices,
    "tray_shots_96": tray_shots(96),
    "tray_shots_144": tray_shots(144),
}
