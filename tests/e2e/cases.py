"""The end-to-end cases: each takes a ready sandbox, drives the program and checks what a user and the registry would see."""

import collections
import datetime
import os
import shutil
import time

import run_case as rc
from run_case import OK, SYNCING, SETTINGS_KEY, RUN_KEY, RUN_VALUE, ADDR1, ADDR2


def now():
    return datetime.datetime.now()


HOUR = datetime.timedelta(hours=1)


def idle_controls(sb):
    sb.check(sb.drv("enabled", "Command1")[1] == "1", "Synchronize now is enabled")
    sb.check(sb.drv("enabled", "Command2")[1] == "0", "Stop is disabled")


def sync(sb, outcome, secs=40):
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    return sb.wait_text("Label1", outcome, secs)


# ------------------------------------------------------------- the tray probe

def tray_probe(sb):
    """The presence test that the other cases use tells an icon from none."""
    code, out = sb.drv("tray-selftest")
    sb.check(code == 0, "NIM_MODIFY answers per icon: " + out)


def registry_import(sb):
    """The prefix's registry set in one import: strings with a backslash and
    a quote, and a DWORD, read back as written."""
    import setup_cases
    key = "HKEY_CURRENT_USER\\" + rc.SETTINGS_KEY + "\\Check"
    sb.set_registry([(key, "Path", 'C:\\Some "x" folder'), (key, "Name", "plain"),
                     (key, "Count", 144)])
    got = sb.settings()
    sb.check(got.get("Check\\Path") == 'C:\\Some "x" folder' and got.get("Check\\Name") == "plain",
             "the strings read back: %s" % got)
    code, out = setup_cases.wine_out(sb, "reg", "query", "HKCU\\" + rc.SETTINGS_KEY + "\\Check",
                                     "/v", "Count")
    sb.check(code == 0 and "REG_DWORD" in out and "0x90" in out, "the DWORD reads back: %r" % out)


def driver_reads_whole_text(sb):
    """A text that changes while the driver reads it comes back whole, not cut."""
    code, out = sb.drv("text-selftest")
    sb.check(code == 0, "a changing text is read whole: %r" % out)


# -------------------------------------------------------------- first start

def first_start(sb):
    sb.start_ready("Ready")
    st = sb.state()
    sb.check(st.get("visible") == "0", "the window is hidden after start-up (%s)" % st)
    sb.check(sb.drv("tray-present")[1] == "1", "the tray icon was added")
    sb.check(sb.drv("tray-icons")[1] == "1", "Wine's tray shows one icon")
    sb.check(sb.drv("cursel", "Combo1")[1] == "0", "the first server is selected")
    sb.check(sb.text("Combo1") == sb.a.server1, "the server list shows " + sb.a.server1)
    # The hidden strip is made of real child windows.
    sb.check(sb.text("Label8") == "Sync period (in hours) (0 = manual):", "Label8 readable")
    sb.check(sb.text("Label9") == "Next update:", "Label9 readable")
    sb.check(sb.text("Label7") == "1", "the period display shows 1")
    # The default period is armed at start-up, so automatic runs come without
    # a first sync by hand.
    sb.stamp_near("next update", sb.text("Label10"), now() + HOUR, 60)
    sb.check(sb.text("Label4") == "" and sb.text("Label5") == "", "no before and after times")
    idle_controls(sb)
    sb.check(sb.drv("count")[1] == "1", "one main window")
    sb.check(sb.settings() == {"Options\\Welcomed": "1"},
             "start-up wrote only that its first start's notice was told: %s" % sb.settings())


# ------------------------------------------------------------- a good sync

def sync_ok(server_index, addr):
    def case(sb):
        sb.start_fixture(["ok"])
        sb.start_ready()
        if server_index:
            sb.check(sb.drv("select", "Combo1", server_index)[0] == 0, "second server chosen")
            time.sleep(0.5)
        started = now()
        sync(sb, OK)
        done = now()
        before, after = sb.text("Label4"), sb.text("Label5")
        sb.stamp_near("before", before, started, 60)
        sb.stamp_near("after", after, done, 60)
        b, a = rc.parse_stamp(before or ""), rc.parse_stamp(after or "")
        if b and a:
            sb.check(b.date() == started.date() or a.date() == done.date(),
                     "before and after are of today")
            sb.check(0 <= (a - b).total_seconds() < 5,
                     "after follows before closely (%s .. %s)" % (before, after))
        sb.stamp_near("next update", sb.text("Label10"), done + HOUR, 60)
        conns = sb.connections()
        sb.check(len(conns) == 1 and conns[0][2] == addr,
                 "one connection, to %s: %s" % (addr, conns))
        idle_controls(sb)
        sb.check(sb.drv("tray-present")[1] == "1", "the tray icon is still there")
    return case


# ------------------------------------------------------------ failed runs

def failure(modes, outcome, asked=(ADDR1,)):
    def case(sb):
        if modes:
            sb.start_fixture(modes)
        sb.start_ready()
        next_update = sb.text("Label10")
        sync(sb, outcome)
        sb.check(sb.text("Label4") == "" and sb.text("Label5") == "",
                 "before and after stay empty")
        sb.check(sb.text("Label10") == next_update,
                 "a failed run leaves the timer alone (%r)" % next_update)
        idle_controls(sb)
        if modes:
            conns = [c[2] for c in sb.connections()]
            sb.check(conns == list(asked), "the servers asked: %s" % conns)
    return case


# ------------------------------------------------------------------- stop

def hold_until_queued(sb, what):
    """Start a run on a held server, queue `what` while it waits, then let the answer go."""
    sync_clicked = sb.drv("click", "Command1")[0] == 0
    sb.check(sync_clicked and sb.wait_connection(1, 30), "the run reached the held server")
    what()
    time.sleep(0.5)
    open(sb.release, "w").close()


def stop(sb):
    sb.start_fixture(["hold", "ok"])
    sb.start_ready()
    hold_until_queued(sb, lambda: sb.check(sb.drv("click", "Command2")[0] == 0,
                                          "Stop clicked while the server holds"))
    sb.wait_text("Label1", "Synchronization aborted.", 40)
    sb.check(sb.text("Label4") == "" and sb.text("Label5") == "", "no before and after times")
    idle_controls(sb)
    # Still responsive: the next run goes through.
    sync(sb, OK)
    sb.stamp_near("after", sb.text("Label5"), now(), 60)


# ------------------------------------------------------------------- exit

def exit_and_restart(how):
    def case(sb):
        sb.start_fixture(["ok"])
        sb.start_ready()
        sb.check(sb.drv("select", "Combo1", 1)[0] == 0, "second server chosen")
        for _ in range(2):
            sb.drv("scroll", "VScroll1", "up")
        sb.check(sb.drv("wait-text", "Label7", "3", 10)[0] == 0, "the period is raised to 3")
        sb.stamp_near("next update", sb.text("Label10"), now() + 3 * HOUR, 60)
        sync(sb, OK)
        shown = {"Data\\Status": OK, "Data\\Before": sb.text("Label4"),
                 "Data\\After": sb.text("Label5"), "Servers\\ServerSetting": "1",
                 "HowOften\\Value": "3", "Options\\SyncAtStart": "0",
                 "Options\\Protocol": "0", "Servers\\NtsServer": "0", "Options\\Welcomed": "1"}
        app = sb.procs[-1]
        if how == "tray":
            # Its access key: "&Exit" is the only item on e.
            code, out = sb.drv("menu", "e")
            sb.check(code == 0, "tray menu opened and &Exit chosen (%s)" % out)
        else:
            sb.check(sb.drv("close")[0] == 0, "window closed")
        # Whether the icon was removed cannot be seen from here: Wine drops
        # the icons of a process that has ended, removed or not.
        sb.check(sb.ended(app, 20), "the program ended")
        stored = rc.without_anchor(sb.settings())
        last_set = stored.pop("Data\LastSet", "")
        sb.check(stored == shown, "the values stored: %s" % stored)
        sb.check(last_set.endswith(" " + sb.a.server2), "the set stored beside its status: %r" % last_set)

        sb.start_ready(OK)
        sb.check(sb.drv("cursel", "Combo1")[1] == "1", "server 2 restored")
        sb.check(sb.text("Combo1") == sb.a.server2, "the list shows " + sb.a.server2)
        sb.check(sb.text("Label7") == "3", "period 3 restored")
        sb.stamp_near("next update", sb.text("Label10"), now() + 3 * HOUR, 60)
        sb.check(sb.text("Label4") == shown["Data\\Before"] and
                 sb.text("Label5") == shown["Data\\After"], "before and after restored")
        sb.check(sb.drv("tray-present")[1] == "1", "the tray icon is back")
        sb.check(sb.drv("tray-icons")[1] == "1", "one icon in Wine's tray")
    return case


def exit_during_run(sb):
    sb.start_fixture(["hold"])
    sb.start_ready()
    app = sb.procs[-1]
    hold_until_queued(sb, lambda: sb.check(sb.drv("close")[0] == 0,
                                          "window closed while the server holds"))
    closed_at = now()
    sb.check(sb.ended(app, 30), "the program ended")
    stored = sb.settings()
    status = stored.get("Data\\Status", "")
    prefix = "Synchronization aborted at "
    sb.check(status.startswith(prefix), "aborted status stored: %r" % status)
    sb.stamp_near("aborted at", status[len(prefix):], closed_at, 60)
    sb.check(stored.get("Data\\Before") == "" and stored.get("Data\\After") == "",
             "the emptied times stored")
    sb.start_ready(status)


# ------------------------------------------------------- a second instance

def second_instance(sb):
    # Texts that a save would rewrite ("1.0" would come back as "1").
    preset = {"Servers\\ServerSetting": "1.0", "HowOften\\Value": "2.0",
              "Data\\Status": "Time error!", "Data\\Before": "", "Data\\After": ""}
    for k, v in preset.items():
        sect, name = k.split("\\")
        sb.drv("reg-set", SETTINGS_KEY + "\\" + sect, name, v)
    first, hwnd = sb.start_ready("Time error!")
    began = time.monotonic()
    second = sb.start_app()
    most = 0
    while second.poll() is None and time.monotonic() < began + 20:
        most = max(most, int(sb.drv("count")[1] or 0), int(sb.drv("tray-icons")[1] or 0))
    took = time.monotonic() - began
    # Wine itself needs a second or two to start a process.
    sb.check(sb.ended(second, 1) and took < 10, "the second start ended at once (%.1f s)" % took)
    sb.check(most <= 1, "never a second window or icon (most seen: %d)" % most)
    sb.check(first.poll() is None, "the first instance runs on")
    sb.check(sb.drv("find")[1] == hwnd, "the first window is the one there")
    sb.check(sb.drv("tray-present")[1] == "1", "the first icon stays")
    sb.check(sb.drv("tray-icons")[1] == "1", "one icon in Wine's tray")
    sb.check(sb.settings() == preset, "settings unchanged")


# -------------------------------------------------------------- auto-start

def autostart(stale):
    def case(sb):
        folder = os.path.join(sb.prefix, "drive_c", "Some Folder")
        os.makedirs(folder)
        shutil.copy(sb.a.exe, os.path.join(folder, "zavavizu.exe"))
        win_path = "C:\\Some Folder\\zavavizu.exe"
        if stale is not None:
            sb.drv("reg-set", RUN_KEY, RUN_VALUE, stale)
        sb.start_ready(exe=win_path)
        entry = sb.settings(RUN_KEY).get(RUN_VALUE)
        if stale is None:
            sb.check(entry is None, "no auto-start entry created (%r)" % entry)
        else:
            sb.check(entry == '"%s"' % win_path, "entry rewritten, quoted: %r" % entry)
    return case


# --------------------------------------------------------- tray and window

def tray_show(sb):
    sb.start_fixture(["ok"])
    sb.start_ready()
    sync(sb, OK)  # so that the picture shows the times too
    for event in (512, 513, 514, 516, 518):
        sb.drv("tray", event)
    time.sleep(1)
    sb.check(sb.state().get("visible") == "0", "moves and single clicks leave it hidden")
    sb.drv("tray", 515)
    st = sb.wait_state("visible", "1", 10)
    sb.check(st.get("visible") == "1" and st.get("iconic") == "0",
             "double-click shows the window: %s" % st)
    sb.check(sb.wait_state("foreground", "1", 5).get("foreground") == "1",
             "the window is in front")
    time.sleep(1)
    sb.screenshot("window.png")
    sb.drv("minimize")
    st = sb.wait_state("visible", "0", 10)
    sb.check(st.get("visible") == "0", "minimising hides it: %s" % st)
    sb.check(sb.drv("tray-present")[1] == "1", "the icon stays in the tray")
    # The menu's first item, its default: "&Show" while hidden, "&Hide" while shown.
    code, _ = sb.drv("menu", "down", "return")
    st = sb.wait_state("visible", "1", 10)
    sb.check(code == 0 and st.get("visible") == "1" and st.get("iconic") == "0",
             "the tray menu's first item shows the window: %s" % st)
    code, _ = sb.drv("menu", "down", "return")
    st = sb.wait_state("visible", "0", 10)
    sb.check(code == 0 and st.get("visible") == "0" and st.get("iconic") == "1",
             "chosen again, it hides it: %s" % st)


def tray_after_shell_restart(sb):
    """The icon comes back by itself when the shell restarts."""
    sb.start_ready("Ready")
    code, out = sb.drv("shell-restart")
    sb.check(code == 0, "the shell forgot the icon and announced itself: " + out)
    deadline = time.time() + 10
    while time.time() < deadline and sb.drv("tray-present")[1] != "1":
        time.sleep(0.3)
    sb.check(sb.drv("tray-present")[1] == "1", "the icon was added again")
    sb.check(sb.drv("tray-icons")[1] == "1", "Wine's tray shows one icon")
    # Still the same icon: its events reach the window.
    sb.drv("tray", 515)
    sb.check(sb.wait_state("visible", "1", 10).get("visible") == "1",
             "a double-click on the new icon shows the window")


# ------------------------------------------------- the tray menu's options

def menu_toggle_signin(sb):
    """Chooses "Start when I sign &in" by its access key, the only item on i."""
    code, out = sb.drv("menu", "i")
    sb.check(code == 0, "tray menu opened and Start when I sign in chosen (%s)" % out)
    time.sleep(0.5)


def wait_entry(sb, present, secs=15):
    """Until the Run entry is there (or gone); its text, or None."""
    end = time.monotonic() + secs
    while True:
        entry = sb.settings(RUN_KEY).get(RUN_VALUE)
        if (entry is not None) == present or time.monotonic() > end:
            return entry
        time.sleep(0.3)


def reg_wide(sb, path, name):
    """A value as the wide registry call reads it, or None."""
    code, out = sb.drv("reg-get-w", path, name)
    if code != 0:
        return None
    kind, _, data = out.partition(" ")
    text = bytes.fromhex(data).decode("utf-16-le", "replace")
    return text[:-1] if text.endswith("\0") else text


def tray_period(sb):
    sb.start_ready()
    sb.check(sb.text("Label7") == "1", "the period starts at 1")
    code, out = sb.drv("menu", "v", "3")
    sb.check(code == 0, "Sync every, 3 hours chosen (%s)" % out)
    sb.check(sb.drv("wait-text", "Label7", "3", 10)[0] == 0, "the period display shows 3")
    sb.stamp_near("next update", sb.text("Label10"), now() + 3 * HOUR, 60)
    # The submenu as a user sees it, its mark on the period in force.
    code, _ = sb.drv("menu-open", "v")
    time.sleep(1)
    sb.screenshot("tray-menu.png")
    sb.drv("keys", "escape", "escape")
    time.sleep(1)
    code, out = sb.drv("menu", "v", "m")
    sb.check(sb.drv("wait-text", "Label7", "0", 10)[0] == 0, "Manual: the period display shows 0")
    sb.check(sb.text("Label10") == "", "Manual: no next update")
    code, out = sb.drv("menu", "v", "up", "return")
    sb.check(sb.drv("wait-text", "Label7", "12", 10)[0] == 0, "12 hours, the submenu's last item")
    sb.stamp_near("next update", sb.text("Label10"), now() + 12 * HOUR, 60)
    app = sb.procs[-1]
    sb.check(sb.drv("menu", "up", "return")[0] == 0, "&Exit chosen")
    sb.check(sb.ended(app, 20), "the program ended")
    sb.check(sb.settings().get("HowOften\\Value") == "12", "period 12 stored: %s" % sb.settings())
    sb.start_ready()
    sb.check(sb.text("Label7") == "12", "period 12 restored")
    sb.stamp_near("next update", sb.text("Label10"), now() + 12 * HOUR, 60)


def tray_signin_run_entry(sb):
    """The item works the user's Run entry, elevated or not; where the machine's
    Run key starts the program for every user, the user's own entry goes at
    start and the item says whose setting it is."""
    import setup_cases
    folder = os.path.join(sb.prefix, "drive_c", "Program Files", "Zavavizu")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(sb.a.exe, os.path.join(folder, "zavavizu.exe"))
    win_path = "C:\\Program Files\\Zavavizu\\zavavizu.exe"

    def start(limited):
        if limited:
            code, out = sb.drv("start-limited", '"%s"' % win_path)
            sb.check(code == 0, "started with the limited token (%s)" % out)
            sb.check(sb.drv("find", 30)[0] == 0, "main window found")
            sb.wait_text("Label1", "Ready", 30)
        else:
            sb.start_ready(exe=win_path)

    def leave():
        sb.drv("menu", "up", "return")
        sb.check(sb.drv("wait-gone", 20)[0] == 0, "the program ended")

    for limited in (True, False):
        start(limited)
        token = sb.drv("main-token")[1]
        sb.check(token == ("elevated=0 type=3" if limited else "elevated=1 type=2"),
                 "the program runs %s: %s" % ("unelevated" if limited else "elevated", token))
        menu_toggle_signin(sb)
        entry = wait_entry(sb, True)
        sb.check(entry == '"%s"' % win_path, "turned on: the Run entry, quoted: %r" % entry)
        sb.check(sb.drv("box", 1)[0] != 0, "no message box")
        if limited:
            # The item as a user sees it now: ticked.
            sb.drv("menu-open")
            time.sleep(1)
            sb.screenshot("tray-menu-signin.png")
            sb.drv("keys", "escape")
        menu_toggle_signin(sb)
        sb.check(wait_entry(sb, False) is None, "turned off: the Run entry is removed")
        leave()

    # The machine's entry, as the setup makes it beside the service.
    machine_run = "HKLM\\" + RUN_KEY
    setup_cases.wine_out(sb, "reg", "add", machine_run, "/v", RUN_VALUE, "/d", '"%s"' % win_path, "/f")
    sb.drv("reg-set", RUN_KEY, RUN_VALUE, '"%s"' % win_path)
    start(True)
    sb.check(wait_entry(sb, False, 5) is None, "beside the machine's entry the user's own went at start")
    menu_toggle_signin(sb)
    code, box = sb.drv("box", 15)
    sb.check(code == 0 and "starts for every user of this PC" in box,
             "the item says the setup's entry starts it for everyone: %r" % box)
    sb.screenshot("signin-for-every-user.png")
    sb.drv("box-ok")
    time.sleep(1)
    vals = setup_cases.reg_query(sb, machine_run) or {}
    sb.check(RUN_VALUE in vals, "the machine's entry stays")
    sb.check(RUN_VALUE not in sb.settings(RUN_KEY), "and no entry of the user's appeared")


def web_button_explorer(sb):
    """The web button starts the Windows folder's explorer.exe: one planted beside the program never runs."""
    import setup_cases
    import sign_in_task as sc
    # Wine's explorer hands a web address to a browser of the host: none.
    sb.wine("reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", "Browsers", "/d", "", "/f")
    win_path = "C:\\Apps\\zavavizu.exe"
    os.makedirs(os.path.dirname(sc.unix(sb, win_path)))
    shutil.copy(sb.a.exe, sc.unix(sb, win_path))
    # The recording stand-in, named explorer.exe, keeps a record if it is run.
    shutil.copy(sb.a.schtasks, sc.unix(sb, "C:\\Apps\\explorer.exe"))
    sb.start_ready(exe=win_path)
    sb.drv("tray", 515)
    sb.wait_state("visible", "1", 10)
    sb.check(sb.drv("click", "Command3")[0] == 0, "Razeduru Web clicked")
    time.sleep(4)
    calls = sc.schtasks_calls(sb)
    sb.check(not calls, "the explorer.exe beside the program did not run: %s" %
             [c["module"] for c in calls])
    sb.check(sb.text("Label1") == "Ready", "the program goes on")


def autostart_utf16(sb):
    """A folder name outside the ANSI code page survives the entry's refresh."""
    folder = os.path.join(sb.prefix, "drive_c", "Время")
    os.makedirs(folder)
    shutil.copy(sb.a.exe, os.path.join(folder, "zavavizu.exe"))
    win_path = "C:\\Время\\zavavizu.exe"
    sb.drv("reg-set", RUN_KEY, RUN_VALUE, "C:\\Old\\zavavizu.exe")
    sb.start_ready(exe=win_path)
    entry = reg_wide(sb, RUN_KEY, RUN_VALUE)
    sb.check(entry == win_path, "the stale entry is rewritten as %r: %r" % (win_path, entry))
# ------------------------------------------------------------ display scale

def layout(sb, dpi=None):
    """What the driver measures: dpi, frame, client and each control's rect, by name."""
    code, out = sb.drv("layout", *([dpi] if dpi else []))
    found = {}
    for line in out.split("\n") if code == 0 else []:
        name, *nums = line.split()
        found[name] = [int(n) for n in nums]
    return found


def shown_from_tray(sb):
    sb.drv("tray", 515)
    return sb.wait_state("visible", "1", 10).get("visible") == "1"


def scaled_places(sb, base, got, factor, where):
    """Each control of `base` lies in `got` at `factor` times its place and size,
    to the pixel that halves round to."""
    names = [d for d in base if d not in ("dpi", "frame", "client")]
    sb.check(len(names) > 20 and set(names) <= set(got),
             "every control found %s (%d of %d)" % (where, len(set(names) & set(got)), len(names)))
    for name in names:
        want = [v * factor for v in base[name]]
        have = got.get(name)
        # The system sizes a drop-down list's field by its font, so its
        # height only has to grow.
        fixed = 3 if name == "Combo1" else 4
        sb.check(have is not None and all(abs(g - w) <= 1 for g, w in zip(have[:fixed], want)) and
                 have[fixed:] >= base[name][fixed:],
                 "%s %s: %s, %s times %s" % (name, where, have, factor, base[name]))


def scaled(dpi):
    """At another scale every control lies at dpi / 96 times its place at 100 %, and the tray still works."""
    factor = dpi / 96.0

    def case(sb):
        sb.start_fixture(["ok"])
        app, _ = sb.start_ready()
        sync(sb, OK)
        sb.check(shown_from_tray(sb), "shown from the tray at 96 dpi")
        time.sleep(1)
        at96 = layout(sb)
        sb.check(at96.get("dpi") == [96], "the window is at 96 dpi: %s" % at96.get("dpi"))
        sb.screenshot("window-96dpi.png")
        sb.check(sb.drv("close")[0] == 0 and sb.ended(app, 20), "closed")

        # Wine's display scale, as its own settings dialog stores it.
        sb.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                "/d", str(dpi), "/f")
        sb.start_ready(OK)
        sb.check(shown_from_tray(sb), "shown from the tray at %d dpi: its number read at %g twips a pixel"
                 % (dpi, 1440.0 / dpi))
        time.sleep(1)
        at = layout(sb)
        sb.check(at.get("dpi") == [dpi], "the window is at %d dpi: %s" % (dpi, at.get("dpi")))
        rc.log("  frame at 96 dpi %s, at %d dpi %s" % (at96.get("frame"), dpi, at.get("frame")))
        sb.screenshot("window-%ddpi.png" % dpi)
        want = [int(v * factor + 0.5) for v in at96.get("client", [0, 0])]
        sb.check(at.get("client") == want, "client %s at %d dpi, %g times %s" % (
            at.get("client"), dpi, factor, at96.get("client")))
        scaled_places(sb, at96, at, factor, "at %d dpi" % dpi)
        # The client now reaches past pixel 512: a pointer moving there is no tray click.
        for x in (515, 517):
            sb.drv("pointer", x, 40)
        time.sleep(1)
        sb.check(sb.drv("popup")[1] == "0", "pointer moves at x 515 and 517 open no menu")
        code, out = sb.drv("menu", "escape")
        sb.check(code == 0, "the tray menu opens at %d dpi (%s)" % (dpi, out))
    return case


# Where a user finds each control at 100 %: the place on screen, in client
# pixels, and what is there. Written down apart from the window model, so
# that a change of the model that moves a control away from where it is
# seen and clicked shows here.
PLACES_96 = [
    ((198, 18), "Static", "Atomic server:"),
    ((349, 20), "ComboBox", None),
    ((204, 45), "Static", "Time before:"),
    ((204, 69), "Static", "Time after:"),
    ((349, 180), "Static", "Ready"),
    ((224, 299), "Button", "Synchronize now"),
    ((319, 299), "Button", "Stop"),
    ((407, 299), "Button", "Razeduru Web"),
]


def controls_at_their_places(sb):
    """Each control lies where a user sees it, and nothing else covers it."""
    sb.start_ready("Ready")
    sb.check(shown_from_tray(sb), "shown from the tray")
    time.sleep(1)
    for (x, y), cls, text in PLACES_96:
        code, out = sb.drv("at", x, y)
        got_cls, _, got_text = out.partition("|")
        sb.check(code == 0 and got_cls.lower() == cls.lower() and (text is None or got_text == text),
                 "at (%d, %d): %s %r (%s)" % (x, y, cls, text, out))


def dpi_changed(sb):
    """Moved to a monitor at 150 % and back, the window lays itself out again each time."""
    sb.start_ready()
    sb.check(shown_from_tray(sb), "shown")
    at96 = layout(sb)
    sb.check(sb.drv("dpi-changed", 144)[0] == 0, "WM_DPICHANGED for 144 dpi handled")
    time.sleep(1)
    at144 = layout(sb, 144)
    scaled_places(sb, at96, at144, 1.5, "after a change to 144 dpi")
    sb.screenshot("window-dpi-changed-144.png")
    # Its tray numbers now come at 10 twips a pixel, and are read so.
    sb.drv("minimize")
    sb.check(sb.wait_state("visible", "0", 10).get("visible") == "0", "minimised and hidden")
    sb.check(shown_from_tray(sb), "a double-click shows it at 144 dpi")
    sb.check(sb.drv("menu", "escape")[0] == 0, "the tray menu opens at 144 dpi")
    sb.check(sb.drv("dpi-changed", 96)[0] == 0, "WM_DPICHANGED back to 96 dpi handled")
    back = layout(sb, 96)
    scaled_places(sb, at96, back, 1, "back at 96 dpi")


CASES = {
    "tray_probe": tray_probe,
    "driver_reads_whole_text": driver_reads_whole_text,
    "registry_import": registry_import,
    "first_start": first_start,
    "sync_ok_server1": sync_ok(0, ADDR1),
    "sync_ok_server2": sync_ok(1, ADDR2),
    "fail_no_server": failure(None, "Cannot find host!"),
    "fail_empty_reply": failure(["empty"], "Time error!"),
    "fail_garbage": failure(["garbage"], "Time error!"),
    "fail_bad_time": failure(["badtime"], "Time error!"),
    "fail_unhealthy": failure(["health1"], "Inaccurate time from server!"),
    # Wine refuses a clock change of more than half a second, as a user
    # without the right to set the clock is refused on Windows. So large a
    # change is tried only once the second server has agreed.
    "fail_far_off_time": failure(
        ["ahead"], "Cannot set the PC clock: administrator rights are needed!", (ADDR1, ADDR2)),
    "stop": stop,
    "exit_tray_menu": exit_and_restart("tray"),
    "exit_close_window": exit_and_restart("close"),
    "exit_during_run": exit_during_run,
    "second_instance": second_instance,
    "autostart_absent": autostart(None),
    "autostart_stale": autostart("C:\\Old\\zavavizu.exe"),
    "autostart_unquoted": autostart("C:\\Some Folder\\zavavizu.exe"),
    "tray_show": tray_show,
    "tray_after_shell_restart": tray_after_shell_restart,
    "tray_period": tray_period,
    "tray_signin_run_entry": tray_signin_run_entry,
    "autostart_utf16": autostart_utf16,
    "web_button_explorer": web_button_explorer,
    "scaled_120": scaled(120),
    "scaled_144": scaled(144),
    "scaled_168": scaled(168),  # 175 %: the artwork of 200 % made to fit
    "scaled_192": scaled(192),
    "dpi_changed": dpi_changed,
    "controls_at_their_places": controls_at_their_places,
}


# ------------------------------------------------- the fixture under WinINet

def fixture_wininet(sb):
    """What the program will read from each kind of answer, fetched as it fetches."""
    modes = ["ok", "health1", "empty", "garbage"]
    sb.start_fixture(modes)
    bodies = []
    for _ in modes:
        code, out = sb.drv("fetch", "http://%s:13/" % sb.a.server1)
        bodies.append(out)
    sent = datetime.datetime.utcnow()
    line = bodies[0][len("body["):].strip("\n]")
    fields = line.split()
    sb.check(len(fields) >= 8 and fields[5] == "0" and fields[6] == "50.0" and
             fields[7] == "UTC(NIST)", "the daytime line survives: %r" % bodies[0])
    colon = line.find(":")
    try:
        t = datetime.datetime.strptime(line[colon - 11:colon + 6], "%y-%m-%d %H:%M:%S")
        sb.check(abs((t - sent).total_seconds()) < 10, "it carries the current UTC time")
    except ValueError:
        sb.check(False, "date and time at their columns: %r" % line)
    sb.check(" 1  50.0 " in bodies[1], "health 1 as sent: %r" % bodies[1])
    sb.check(bodies[2] == "body[]", "the empty answer reads as nothing: %r" % bodies[2])
    sb.check("no time here" in bodies[3], "garbage as sent: %r" % bodies[3])
    sb.check([c[2] for c in sb.connections()] == [ADDR1] * 4, "all went to the first address")


CASES["fixture_wininet"] = fixture_wininet


# ------------------------------------------ servers that behave like real ones

def many_syncs(mode, count):
    """Runs by the button one after another in one program run, each to its end."""
    def case(sb):
        n = sb.a.count or count
        sb.start_fixture([mode], max_conn=n + 2)
        sb.start_ready()
        code, out = sb.drv("syncs", n, 30, timeout=n * 35 + 30)
        for line in out.split("\n"):
            rc.log("  " + line)
        runs = [line.split(" ", 3) for line in out.split("\n") if line.startswith("run ")]
        statuses = collections.Counter(r[3] for r in runs if len(r) == 4)
        times = [int(r[2]) for r in runs if len(r) == 4] or [0]
        rc.log("  %d runs against %r: %s; run times %d..%d ms" % (
            len(runs), mode, dict(statuses), min(times), max(times)))
        sb.check(len(runs) == n and statuses[OK] == n,
                 "%d runs in a row, every one %r: %s" % (n, OK, dict(statuses)))
        sb.check(len(sb.connections()) == len(runs),
                 "one connection per run (%d)" % len(sb.connections()))
        idle_controls(sb)
    return case


def wait_event(sb, kind, secs):
    """The fixture's first log line of this kind, waited for."""
    end = time.monotonic() + secs
    while time.monotonic() < end:
        for e in sb.fixture_events():
            if e[0] == kind:
                return e
        time.sleep(0.05)
    return None


def silent_server(sb):
    """A server that accepts and says nothing: the window stays live, Stop
    ends the run at once, and left alone the run ends at the reply timeout."""
    sb.start_fixture(["silent"], hold=60)
    sb.start_ready()
    # Asked every 200 ms for the whole case, each time given one second.
    ping = sb.drv_start("ping", 25, 200)
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.check(sb.wait_connection(1, 15), "the run reached the silent server")
    time.sleep(3)
    code, out = sb.drv("click-until", "Command2", "Label1", "Synchronization aborted.", 10,
                       timeout=40)
    ms = int(out.split("\n")[0]) if out.split("\n")[0].isdigit() else -1
    rc.log("  Stop to %r: %s" % ("Synchronization aborted.",
                                  "%d ms" % ms if code == 0 else "none within %d ms" % ms))
    sb.check(code == 0 and 0 <= ms < 1000, "Stop ends the run within a second (%d ms)" % ms)
    closed = wait_event(sb, "peer-closed", 2)
    sb.check(closed is not None, "the program closed the connection: %s" % closed)
    sb.check(sb.text("Label4") == "" and sb.text("Label5") == "", "no before and after times")
    idle_controls(sb)

    started = time.monotonic()
    ended = sync(sb, "Time error!", 25)
    took = time.monotonic() - started
    rc.log("  left alone, the run %s after %.1f s" % ("ended" if ended else "had not ended", took))
    sb.check(ended and took < 13, "the reply timeout ends the run (%.1f s)" % took)
    code, out = sb.drv_finish(ping, 40)
    rc.log("  window answers: " + out)
    sb.check(code == 0, "the window answered within a second throughout: %s" % out)


def unanswered_server(sb):
    """A connect that is never answered: Stop ends it at once, and left alone
    it ends at the connect timeout, the window live throughout."""
    sb.start_fixture(["unanswered"])
    sb.start_ready()
    ping = sb.drv_start("ping", 20, 200)
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    time.sleep(2)
    code, out = sb.drv("click-until", "Command2", "Label1", "Synchronization aborted.", 10,
                       timeout=40)
    ms = int(out.split("\n")[0]) if out.split("\n")[0].isdigit() else -1
    rc.log("  Stop during the connect: %s" % (
        "%d ms" % ms if code == 0 else "none within %d ms" % ms))
    sb.check(code == 0 and 0 <= ms < 1000, "Stop ends the connect within a second (%d ms)" % ms)
    idle_controls(sb)
    started = time.monotonic()
    ended = sync(sb, "Cannot find host!", 25)
    took = time.monotonic() - started
    rc.log("  the unanswered connect %s after %.1f s" % ("ended" if ended else "had not ended",
                                                          took))
    sb.check(ended and took < 13, "the connect timeout ends the run (%.1f s)" % took)
    code, out = sb.drv_finish(ping, 40)
    rc.log("  window answers: " + out)
    sb.check(code == 0, "the window answered within a second throughout: %s" % out)


def reply_in_pieces(sb):
    """The line comes in small pieces with gaps and is read whole."""
    sb.start_fixture(["pieces"])
    sb.start_ready()
    sync(sb, OK, 30)
    sb.stamp_near("after", sb.text("Label5"), now(), 60)
    pieces = [e for e in sb.fixture_events() if e[0] == "answered"]
    sb.check(len(pieces) == 1 and len(pieces[0]) == 5 and int(pieces[0][3]) > 3,
             "the line went out in pieces: %s" % pieces)


def tray_menu_over_reply(sb):
    """The tray menu is held open for 3 s while the reply arrives; the clock
    is still set to the right time, which Wine checks to half a second."""
    sb.start_fixture(["held"])
    sb.start_ready()
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    sb.check(sb.wait_connection(1, 15), "the run reached the held server")
    menu = sb.drv_start("menu-hold", 3)
    end = time.monotonic() + 15
    while time.monotonic() < end and "menu open" not in sb.drv_output(menu):
        time.sleep(0.02)
    opened = time.time()
    sb.check("menu open" in sb.drv_output(menu), "the tray menu opened during the run")
    open(sb.release, "w").close()
    sb.screenshot("tray-menu-during-run.png")
    code, out = sb.drv_finish(menu, 30)
    sb.check(code == 0, "the menu stayed open for 3 s, then closed: %r" % out)
    answered = [e for e in sb.fixture_events() if e[0] == "answered"]
    # The menu closes 3 s after it was seen open: the reply came at least a
    # second before, so a clock set without allowing for it is refused.
    sent = float(answered[0][3]) - opened if answered and len(answered[0]) == 4 else 99
    sb.check(sent < 2.0, "the reply went out %.1f s after the menu opened" % sent)
    sb.wait_text("Label1", OK, 20)
    sb.stamp_near("after", sb.text("Label5"), now(), 60)


def tray_live_during_tray_run(sb):
    """A run started from the tray menu leaves the tray live: the menu opens
    during it and "&Stop sync" ends it; a double-click shows the window."""
    sb.start_fixture(["silent"], hold=60)
    sb.start_ready()
    code, out = sb.drv("menu-item", "mPopSync")
    sb.check(code == 0, "&Sync now chosen from the tray menu (%s)" % out)
    sb.check(sb.wait_connection(1, 15), "the run reached the silent server")
    sb.drv("tray", 515)
    sb.check(sb.wait_state("visible", "1", 5).get("visible") == "1",
             "a double-click during the run shows the window")
    code, out = sb.drv("menu-item", "mPopStop")
    sb.check(code == 0, "the tray menu opened during the run, &Stop sync chosen (%s)" % out)
    sb.wait_text("Label1", "Synchronization aborted.", 5)
    idle_controls(sb)


CASES.update({
    "tray_live_during_tray_run": tray_live_during_tray_run,
    "close_many": many_syncs("close", 20),
    # The same against the fixture that reads the request first, to compare.
    "ok_many": many_syncs("ok", 20),
    "silent_server": silent_server,
    "unanswered_server": unanswered_server,
    "reply_in_pieces": reply_in_pieces,
    "tray_menu_over_reply": tray_menu_over_reply,
})


# ------------------------------------------------- the Windows layer's yield

def yield_requeues_quit(sb):
    """A quit taken by a yield inside a modal loop ends that loop and the outer one."""
    probe = os.path.join(os.path.dirname(sb.a.driver), "zv_yield_quit_probe.exe")
    p = sb.start_app(exe=probe)
    sb.check(sb.ended(p, 30), "the message box's loop ended with the quit")
    sb.check(p.returncode == 0, "the quit reached the outer loop (exit %s)" % p.returncode)


CASES["yield_requeues_quit"] = yield_requeues_quit


# ------------------------------------- the runs that come by themselves

from start_cases import START_CASES  # noqa: E402

CASES.update(START_CASES)

# ------------------------------------------- a time that one server made up

# The first server a year ahead. Had the program set the clock, Wine would
# have refused it and the status would ask for administrator rights; the
# status says instead that no set was tried.
def shown_with_status(run, shot):
    """`run`, then the window shown from the tray for a screenshot of its status."""
    def case(sb):
        run(sb)
        sb.check(shown_from_tray(sb), "a double-click shows the window")
        sb.screenshot(shot)
    return case


CASES.update({
    "servers_disagree": shown_with_status(failure(
        ["ahead", "ok"], "The servers disagree: clock not changed!", (ADDR1, ADDR2)),
        "servers_disagree.png"),
    "second_server_unusable": shown_with_status(failure(
        ["ahead", "garbage"], "Cannot confirm the time with a second server!", (ADDR1, ADDR2)),
        "second_server_unusable.png"),
    # Before the build day, whatever its day number: no second server asked.
    "fail_year_1999": failure(["y1999"], "Time error!"),
})

# ------------------------------------------------------------ the NTP client

from notice_cases import NOTICE_CASES  # noqa: E402

CASES.update(NOTICE_CASES)

from ntp_cases import NTP_CASES  # noqa: E402

CASES.update(NTP_CASES)

from nts_cases import NTS_CASES  # noqa: E402

CASES.update(NTS_CASES)

# ------------------------------------------------------- the elevated program

from elev_cases import ELEV_CASES  # noqa: E402

CASES.update(ELEV_CASES)

# ------------------------------------------ slow names, dead addresses, resets

from net_cases import NET_CASES  # noqa: E402

CASES.update(NET_CASES)

# ------------------------------------------------------------- the keyboard

def tab_cycle(sb):
    """Tab walks the visible controls only; Esc puts the window away."""
    sb.start_ready()
    sb.drv("tray", 515)
    sb.check(sb.wait_state("visible", "1", 10).get("visible") == "1", "the window is shown")
    end = time.monotonic() + 5
    while sb.drv("focus")[1] != "Combo1" and time.monotonic() < end:
        time.sleep(0.2)
    sb.check(sb.drv("focus")[1] == "Combo1", "shown, the focus is on the first control in sight")
    code, out = sb.drv("focus-keys", *["tab"] * 6)
    seen = out.split()
    # Stop is disabled while no run is under way, so Tab passes it by too.
    want = ["Combo1", "Command1", "Command3", "Combo1", "Command1", "Command3", "Combo1"]
    sb.check(code == 0 and seen == want, "the Tab cycle %s (%s)" % (want, seen))
    hidden = [n for n in seen[1:] if n in ("Text1", "VScroll1")]
    sb.check(not hidden, "no Tab lands in the hidden strip: %s" % hidden)
    # Up where one Tab from the list once landed on the hidden period selector.
    sb.drv("focus-keys", "tab", "up")
    time.sleep(0.5)
    sb.check(sb.text("Label7") == "1", "the period is still 1: %s" % sb.text("Label7"))
    sb.screenshot("tab-focus.png")
    code, out = sb.drv("focus-keys", "escape")
    st = sb.wait_state("visible", "0", 10)
    sb.check(st.get("visible") == "0" and st.get("iconic") == "1",
             "Esc hides the window, minimised, as Hide does: %s" % st)
    sb.check(sb.drv("tray-present")[1] == "1", "the icon stays in the tray")
    sb.check(sb.drv("find")[0] == 0, "the program still runs")
    code, _ = sb.drv("menu", "down", "return")
    st = sb.wait_state("visible", "1", 10)
    sb.check(code == 0 and st.get("visible") == "1", "the tray's first item shows it again: %s" % st)
    end = time.monotonic() + 5
    while sb.drv("focus")[1] != "Combo1" and time.monotonic() < end:
        time.sleep(0.2)
    sb.check(sb.drv("focus")[1] == "Combo1", "again on the first control in sight: %s" % sb.drv("focus")[1])


CASES["tab_cycle"] = tab_cycle


# ------------------------------------------------------- the setup program

from setup_cases import SETUP_CASES  # noqa: E402

CASES.update(SETUP_CASES)

# ------------------------------------------------- what the tray tells of runs

from tray_cases import TRAY_CASES  # noqa: E402

CASES.update(TRAY_CASES)

# The tray as the clock service's client, and without one.
from client_cases import CLIENT_CASES  # noqa: E402

CASES.update(CLIENT_CASES)

# ------------------------------------------------------- the clock service

from service_cases import SERVICE_CASES  # noqa: E402

CASES.update(SERVICE_CASES)
