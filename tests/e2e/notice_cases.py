"""The notices as the shell gets them: the first start's, once; a refusal's
text naming the servers; a click on the balloon acting on it; the tip after
a restart; and each notice in Wine's own tray, shot at a display scale."""

import os
import re
import shutil
import subprocess
import time

from run_case import OK, ADDR1, ADDR2
from tray_cases import OPTIONS_KEY, watch_tray, records, balloons, balloons_after_run, run, welcomed

BALLOON_CLICK = 0x405  # NIN_BALLOONUSERCLICK, as the shell folds it into the callback
FIRST_START = "Zavavizu keeps this PC's clock right"
DISAGREE = "The servers disagree: clock not changed!"
UNCONFIRMED = "Cannot confirm the time with a second server!"
NO_RIGHTS = "Cannot set the PC clock: administrator rights are needed!"
REFUSED = "Server refused service!"
NOT_AUTHENTICATED = "Cannot authenticate the server!"


def exit_by_menu(sb):
    app = sb.procs[-1]
    code, out = sb.drv("menu", "e")
    sb.check(code == 0, "tray menu opened and &Exit chosen (%s)" % out)
    sb.check(sb.ended(app, 20), "the program ended")


def outcome_lines(recs):
    """The second line of every tip the larger record carried."""
    return [r["tip"].split("|")[1] for r in recs if r["tip"] != "-" and r["tip"].count("|") >= 2]


def first_start_notice(sb):
    watch_tray(sb, 60)
    sb.start_ready()
    b = balloons_after_run(sb)
    sb.check(len(b) == 1 and b[0]["title"] == FIRST_START and b[0]["infoflags"] == "1",
             "one notice, with the information sign: %s" % b)
    sb.check(b and "every hour" in b[0]["info"] and "Double-click its icon" in b[0]["info"],
             "it says how often and how to open it: %s" % (b and b[0]["info"]))
    sb.check(sb.settings().get("Options\\Welcomed") == "1", "stored as told: %s" % sb.settings())
    sb.drv("tray", BALLOON_CLICK)
    sb.check(sb.wait_state("visible", "1", 10).get("visible") == "1", "a click on it opens the window")
    sb.check(sb.drv("focus")[1] == "Combo1", "the focus on the first control in sight: %s" % sb.drv("focus")[1])
    exit_by_menu(sb)
    mark = len(records(sb))
    sb.start_ready()
    time.sleep(3)
    sb.check(balloons(records(sb)[mark:]) == [], "the next start shows none")


def notice_click_opens(sb):
    # The first server a year ahead, the second right: they disagree. The
    # click runs again, and this time the first one is right.
    sb.start_fixture(["ahead", "ok", "ok"], (ADDR1, ADDR2))
    welcomed(sb)
    watch_tray(sb, 60)
    sb.start_ready()
    run(sb, DISAGREE)
    b = balloons_after_run(sb)
    # One line each, which the tray's record shows as "|".
    want = ("%s says this PC's clock is 365 days behind; %s gave another time.|The clock was not "
            "changed.|Click to ask both again." % (sb.a.server1, sb.a.server2))
    sb.check(len(b) == 1 and b[0]["title"] == DISAGREE and b[0]["info"] == want,
             "the notice names both servers and what to do: %s" % b)
    sb.check(sb.state().get("visible") == "0", "the window is still hidden")
    time.sleep(4.5)  # the click's run keeps NIST's 4 s by itself; the test need not wait on it
    sb.drv("tray", BALLOON_CLICK)
    sb.check(sb.wait_state("visible", "1", 10).get("visible") == "1", "the click opens the window")
    mark = len(records(sb))
    sb.check(sb.wait_text("Label1", OK, 30), "and runs again: %s" % sb.text("Label1"))
    time.sleep(0.5)
    sb.check(any(r["flags"] == "16" and r["info"] == "" for r in records(sb)[mark:]),
             "its success takes the balloon down: %s" % records(sb)[mark:])
    sb.check(len(sb.connections()) == 3, "a third query: %s" % sb.connections())
    sb.check(sb.drv("focus")[1] == "Combo1", "the focus on the first control in sight: %s" % sb.drv("focus")[1])
    sb.screenshot("notice-click-window.png")


def restart_shows_stored_set(sb):
    sb.start_fixture(["ok", "ok"], (ADDR1, ADDR2))
    welcomed(sb)
    watch_tray(sb, 80)
    sb.start_ready()
    run(sb, OK)
    time.sleep(0.5)
    before = outcome_lines(records(sb))
    line = before[-1] if before else ""
    sb.check(re.match(r"Set \d\d:\d\d:\d\d from %s, was \d+\.\d s (slow|fast|off)$" % re.escape(sb.a.server1),
                      line), "the tip tells the set and its server: %r" % line)
    exit_by_menu(sb)
    stored = sb.settings().get("Data\\LastSet", "")
    sb.check(stored.endswith(" " + sb.a.server1), "the set stored beside the status: %r" % stored)
    time.sleep(2)  # a restart later: the set's time must not become the restart's
    mark = len(records(sb))
    sb.start_ready(OK)
    time.sleep(0.5)
    after = outcome_lines(records(sb)[mark:])
    sb.check(after and after[-1] == line, "after the restart the same line: %s, was %r" % (after, line))


def notice_shots(dpi):
    """Each notice in the tray of Wine's own desktop at a display scale, each
    in a session of its own, so that no balloon waits behind another. (Wine's
    balloon lets a click through to the desktop, so a click on it is the
    driver's, in notice_click_opens.)"""
    def case(sb):
        sb.wine("reg", "add", r"HKCU\Software\Wine\Explorer", "/v", "Desktop", "/d", "Default", "/f")
        sb.wine("reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Default", "/d", "800x600", "/f")
        if dpi != 96:
            sb.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                    "/d", str(dpi), "/f")

        def new_session():
            # Wine's desktop comes with the next start of the prefix's wineserver.
            for step in (["-k"], ["-w"], ["-p"]):
                subprocess.run(["wineserver"] + step, env=sb.env, timeout=30)

        def shot(name):
            time.sleep(3)  # Wine's tray shows a balloon 2 s after it comes
            sb.screenshot("notice-%d-%s.png" % (dpi, name))

        # disagree; unconfirmed (the second says nothing usable); no rights
        # (both a year ahead, which Wine refuses to set).
        sb.start_fixture(["ahead", "ok", "ahead", "garbage", "ahead", "ahead"], (ADDR1, ADDR2))
        new_session()
        sb.start_ready()
        shot("first-start")
        exit_by_menu(sb)  # its shut-down stores the status the next start shows
        status = "Ready"
        for want, name in ((DISAGREE, "disagree"), (UNCONFIRMED, "unconfirmed"), (NO_RIGHTS, "no-rights")):
            new_session()
            sb.start_ready(status)
            time.sleep(4)  # NIST's 4 s between two queries, which a new process does not know of
            run(sb, want)
            shot(name)
            exit_by_menu(sb)
            status = want

        # NTS from a copy without its module beside it.
        folder = os.path.join(sb.prefix, "drive_c", "Zavavizu alone")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(sb.a.exe, os.path.join(folder, "zavavizu.exe"))
        sb.wine("reg", "add", OPTIONS_KEY, "/v", "Protocol", "/d", "2", "/f")
        new_session()
        sb.start_ready(status, exe="C:\\Zavavizu alone\\zavavizu.exe")
        run(sb, NOT_AUTHENTICATED)
        shot("nts-module-missing")
    return case


NOTICE_CASES = {
    "first_start_notice": first_start_notice,
    "notice_click_opens": notice_click_opens,
    "restart_shows_stored_set": restart_shows_stored_set,
    "notice_shots_96": notice_shots(96),
    "notice_shots_144": notice_shots(144),
}

