"""The tray without the clock service and without the right to set the clock: "Restart as
administrator" in its notice and its menu, and what choosing it does."""

import os
import time

from run_case import ADDR1, ADDR2
from tray_cases import NO_RIGHTS, RESTART_ADVICE, watch_tray, run, balloons_after_run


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
