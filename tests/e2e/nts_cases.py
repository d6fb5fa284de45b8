"""The end-to-end cases of authenticated time: the NTS module, through the program's own loader, against Debian's chrony as an NTS server in the case's namespace, with a test CA in the prefix's ROOT store."""

import datetime
import os
import re
import shutil
import subprocess
import time

import run_case as rc
from nts_certs import Ca

# The NTS servers the build names, on addresses of their own here.
NTS_HOSTS = [("time.cloudflare.com", "127.0.0.4"), ("nts.netnod.se", "127.0.0.5"),
             ("ptbtime1.ptb.de", "127.0.0.6")]
HOST, ADDR = NTS_HOSTS[0]
# Names of the cases' own servers, one address each.
TEST_HOSTS = [("ke-%c.test" % c, "127.0.0.%d" % (10 + i)) for i, c in enumerate("abcdefghijklmnop")]
PROXY_HOST, PROXY_ADDR = "proxy.test", "127.0.0.40"
HERE = os.path.dirname(os.path.abspath(__file__))
KE_FIXTURE = os.path.join(HERE, "nts_ke_fixture.py")
UDP_PROXY = os.path.join(HERE, "nts_udp_proxy.py")
DAY = datetime.timedelta(days=1)
# The reasons a key exchange was refused (nts/nts_api.h).
WHY_TLS, WHY_ALPN, WHY_CHAIN, WHY_NAME, WHY_CERT_TIME, WHY_RECORDS, WHY_PARTIAL = 1, 2, 3, 4, 5, 6, 7
WHY_TIMED_OUT = 9
EPOCH_1601 = datetime.datetime(1601, 1, 1)


def ticks(when):
    """A UTC datetime as 100 ns since 1601, as FILETIME counts."""
    return int((when - EPOCH_1601).total_seconds()) * 10000000


def floor_now():
    """A certificate floor a day back: the build day stands in for it."""
    return ticks(datetime.datetime.utcnow() - datetime.timedelta(days=1))


def nts_names(sb, moved=()):
    """The NTS servers' names in the namespace's hosts file; `moved`: (name,
    address) pairs that replace a name's own line."""
    hosts = os.path.join(sb.dir, "hosts.nts")
    with open("/etc/hosts") as f:
        gone = [n for n, _ in moved]
        text = "".join(l + "\n" for l in f.read().splitlines()
                       if not any(n in l.split()[1:] for n in gone))
        text += "".join("%s %s\n" % (a, n) for n, a in moved)
    with open(hosts, "w") as f:
        f.write(text + "".join("%s %s\n" % (a, h) for h, a in
                               NTS_HOSTS + TEST_HOSTS + [(PROXY_HOST, PROXY_ADDR)]))
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)


def module_path(sb):
    return os.path.join(os.path.dirname(sb.a.exe), "zavavizu-nts.dll")


def protected_folder(sb, name, files):
    """C:\\`name` in the case's prefix with `files` copied in (once): a folder
    that only we can change up to its drive's root, wherever the build tree
    lies (a clone under /tmp has a folder above it that everyone may change).
    Returns its Unix path and its Windows path."""
    folder = os.path.join(sb.prefix, "drive_c", name)
    if not os.path.isdir(folder):
        os.makedirs(folder, mode=0o755)
        for f in files:
            shutil.copy(f, folder)
    return folder, "C:\\" + name


def program(sb):
    """The program with its module beside it, where the program loads it from."""
    _, win = protected_folder(sb, "Zavavizu", [sb.a.exe, module_path(sb)])
    return win + "\\" + os.path.basename(sb.a.exe)


def probe(sb, *args, timeout=90):
    """The probe's lines, run under Wine with `args`."""
    here = os.path.dirname(sb.a.driver)
    _, win = protected_folder(sb, "ntsprobe", [os.path.join(here, "zv_nts_probe.exe"), module_path(sb)])
    exe = win + "\\zv_nts_probe.exe"
    out = os.path.join(sb.dir, "probe.out")
    with open(out, "w+b") as o:
        subprocess.run(["wine", exe] + [str(a) for a in args], env=sb.env, stdout=o,
                       stderr=subprocess.DEVNULL, timeout=timeout)
        o.seek(0)
        lines = o.read().decode("latin-1").replace("\r\n", "\n").strip().split("\n")
    for l in lines:
        rc.log("  probe: " + l)
    return lines


def trust(sb, ca, user=False):
    """The test CA in the local machine's ROOT store, or with `user` in the current user's."""
    der = os.path.join(sb.dir, "ca-%d.der" % id(ca))
    with open(der, "wb") as f:
        f.write(ca.der())
    lines = probe(sb, "--add-user-root" if user else "--add-root", der)
    sb.check("root added" in lines, "the test CA is in the %s ROOT store" %
             ("current user's" if user else "local machine's"))


def start_chrony(sb, addr, chain, key, name="chrony", extra=""):
    """chronyd serving NTS on `addr` with the certificate chain and key given, never touching the clock."""
    folder = sb.server_folder(name)  # it drops to its own user
    cert_file, key_file = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    with open(cert_file, "wb") as f:
        f.write(chain)
    with open(key_file, "wb") as f:
        f.write(key)
    os.chmod(cert_file, 0o644)
    os.chmod(key_file, 0o644)
    conf = os.path.join(folder, "chrony.conf")
    with open(conf, "w") as f:
        f.write("local stratum 1\nallow 127.0.0.0/8\nbindaddress %s\nport 123\ncmdport 0\n"
                "ntsserverkey %s\nntsservercert %s\nntsprocesses 0\nntsdumpdir %s\n"
                "pidfile %s\n%s" % (addr, key_file, cert_file, folder,
                                    os.path.join(folder, "chronyd.pid"), extra))
    log = open(os.path.join(folder, "chronyd.log"), "w")
    p = subprocess.Popen(["chronyd", "-x", "-d", "-f", conf], stdout=log, stderr=log)
    sb.procs.append(p)
    time.sleep(1)
    sb.check(p.poll() is None, "chronyd runs on %s" % addr)
    return p


def query_lines(lines):
    return [l.split() for l in lines if l.startswith("query ")]


def field(q, name):
    for part in q:
        if part.startswith(name + "="):
            return int(part.split("=", 1)[1])
    return None


# ------------------------------------------------------------ a good server

def good_chain(kind):
    def case(sb):
        nts_names(sb)
        ca = Ca()
        trust(sb, ca)
        start_chrony(sb, ADDR, *ca.server([HOST], kind=kind))
        lines = probe(sb, HOST, floor_now(), 0, 3)
        qs = query_lines(lines)
        sb.check("module beside" in lines, "the probe finds the module beside it")
        sb.check(len(qs) == 3 and all(q[2] == "good" for q in qs),
                 "three authenticated answers from chrony")
        if qs and qs[0][2] == "good":
            off = abs(field(qs[0], "offset100ns")) / 1e7
            sb.check(off < 0.5, "chrony's clock is ours: offset %.4f s" % off)
            sb.check(field(qs[0], "relaxed") == 1, "keys from a relaxed check say so")
            sb.check(0 <= field(qs[0], "accuracy") < 1000, "an accuracy is given")
    return case


def expect(sb, what, lines, end, why=None, ke=None):
    """The probe's one answer ended `end` (and, where given, for reason `why` after `ke` exchanges)."""
    qs = query_lines(lines)
    ok = len(qs) == 1 and qs[0][2] == end and (why is None or field(qs[0], "why") == why) and \
        (ke is None or field(qs[0], "ke") == ke)
    sb.check(ok, "%s: %s%s%s (got %s)" % (what, end, "" if why is None else ", reason %d" % why,
                                          "" if ke is None else ", %d key exchanges" % ke,
                                          " ".join(qs[0][2:]) if qs else "nothing"))
    return qs[0] if qs else None


# ---------------------------------------------------- certificates refused

def certificates(sb):
    """Each certificate fault on a chrony of its own; the rule for times both ways."""
    nts_names(sb)
    ca, stranger = Ca(), Ca("Not Trusted CA")
    trust(sb, ca)
    now = datetime.datetime.utcnow()
    rows = [
        # what, signing CA, certificate names, its times, server-auth, clock trusted, end, why
        ("a good chain", ca, None, {}, True, 1, "good", None),
        ("a wrong host name", ca, ["other.test"], {}, True, 0, "unauthenticated", WHY_NAME),
        ("an untrusted CA", stranger, None, {}, True, 0, "unauthenticated", WHY_CHAIN),
        ("client use only", ca, None, {}, False, 0, "unauthenticated", WHY_CHAIN),
        ("expired, clock right", ca, None,
         {"not_before": now - 100 * DAY, "not_after": now - 10 * DAY}, True, 1,
         "unauthenticated", WHY_CERT_TIME),
        ("expired, clock not trusted", ca, None,
         {"not_before": now - 100 * DAY, "not_after": now - 10 * DAY}, True, 0,
         "unauthenticated", WHY_CERT_TIME),
        ("not yet valid, clock trusted", ca, None,
         {"not_before": now + 10 * DAY, "not_after": now + 100 * DAY}, True, 1,
         "unauthenticated", WHY_CERT_TIME),
        ("not yet valid, clock not trusted: notBefore not asked", ca, None,
         {"not_before": now + 10 * DAY, "not_after": now + 100 * DAY}, True, 0, "good", None),
    ]
    for i, (what, signer, names, times, server_auth, trusted, end, why) in enumerate(rows):
        host, addr = TEST_HOSTS[i]
        start_chrony(sb, addr, *signer.server(names or [host], server_auth=server_auth, **times),
                     name="chrony-%s" % host)
    for i, (what, signer, names, times, server_auth, trusted, end, why) in enumerate(rows):
        expect(sb, what, probe(sb, TEST_HOSTS[i][0], floor_now(), trusted), end, why)


def user_root_refused(sb):
    """A CA that only the current user's ROOT store holds (any program of the
    user can put one there) is no root: the chain is refused. The same CA in
    the local machine's ROOT store makes the same server good."""
    nts_names(sb)
    ca = Ca("User's Own CA")
    trust(sb, ca, user=True)
    start_chrony(sb, ADDR, *ca.server([HOST]))
    expect(sb, "a CA only in CurrentUser\\Root", probe(sb, HOST, floor_now(), 0), "unauthenticated",
           WHY_CHAIN)
    trust(sb, ca)
    expect(sb, "the same CA in LocalMachine\\Root", probe(sb, HOST, floor_now(), 0), "good")


# ----------------------------------------------- key exchanges refused

def start_ke_fixture(sb, addr, mode, ca, host):
    chain, key = ca.server([host])
    folder = os.path.join(sb.dir, "ke-%s" % mode)
    os.makedirs(folder)
    cert_file, key_file = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    with open(cert_file, "wb") as f:
        f.write(chain)
    with open(key_file, "wb") as f:
        f.write(key)
    ready = os.path.join(folder, "ready")
    p = subprocess.Popen(["python3", KE_FIXTURE, "--addr", addr, "--mode", mode, "--cert",
                          cert_file, "--key", key_file, "--ready", ready,
                          "--lifetime", str(sb.a.deadline + 10)], stdout=subprocess.DEVNULL)
    return sb.started(p, ready, "the key exchange fixture")


KE_ROWS = [
    ("an Error record", "error", WHY_RECORDS),
    ("a Warning record", "warning", WHY_RECORDS),
    ("no End of Message before the close", "partial", WHY_PARTIAL),
    ("no cookie", "nocookie", WHY_RECORDS),
    ("a TLS 1.2-only server", "tls12", WHY_TLS),
    ("no ALPN", "noalpn", WHY_ALPN),
    ("cut off in the handshake", "drop", WHY_TLS),
]


def ke_refusals(sb):
    nts_names(sb)
    ca = Ca()
    trust(sb, ca)
    for i, (what, mode, why) in enumerate(KE_ROWS):
        start_ke_fixture(sb, TEST_HOSTS[i][1], mode, ca, TEST_HOSTS[i][0])
    for i, (what, mode, why) in enumerate(KE_ROWS):
        expect(sb, what, probe(sb, TEST_HOSTS[i][0], floor_now(), 0), "unauthenticated", why)
    host = TEST_HOSTS[len(KE_ROWS)][0]
    expect(sb, "nothing listening", probe(sb, host, floor_now(), 0), "not-found")


def ke_stalls(sb):
    """A key exchange that stalls is given up at 10 s, connect included."""
    nts_names(sb)
    ca = Ca()
    trust(sb, ca)
    for i, mode in enumerate(["stall", "tls_stall"]):
        start_ke_fixture(sb, TEST_HOSTS[i][1], mode, ca, TEST_HOSTS[i][0])
        q = expect(sb, "a %s" % mode, probe(sb, TEST_HOSTS[i][0], floor_now(), 0),
                   "unauthenticated", WHY_TIMED_OUT)
        if q:
            ms = field(q, "ms")
            sb.check(9500 <= ms <= 12000, "given up after 10 s (%d ms)" % ms)


# ------------------------------------------------ a network attacker

def start_proxy(sb, mode):
    """The UDP proxy at PROXY_ADDR in front of chrony's NTP at ADDR."""
    ready = os.path.join(sb.dir, "proxy-%s.ready" % mode)
    p = subprocess.Popen(["python3", UDP_PROXY, "--addr", PROXY_ADDR, "--server", ADDR,
                          "--mode", mode, "--log", os.path.join(sb.dir, "proxy.log"),
                          "--ready", ready, "--lifetime", str(sb.a.deadline + 10)],
                         stdout=subprocess.DEVNULL)
    return sb.started(p, ready, "the UDP proxy")


def stop(p):
    p.terminate()
    p.wait(5)


def attacker(rows):
    """chrony behind a UDP proxy that its key exchange names as the NTP server."""
    def case(sb):
        nts_names(sb)
        ca = Ca()
        trust(sb, ca)
        start_chrony(sb, ADDR, *ca.server([HOST]), extra="ntsntpserver %s\n" % PROXY_HOST)
        for what, mode, queries, ends, ke in rows:
            p = start_proxy(sb, mode)
            qs = query_lines(probe(sb, HOST, floor_now(), 0, queries))
            got = [q[2] for q in qs]
            kes = [field(q, "ke") for q in qs]
            sb.check(got == ends and (ke is None or kes[-1:] == [ke]),
                     "%s: %s%s (got %s, key exchanges %s)" % (
                         what, ends, "" if ke is None else ", %d key exchanges" % ke, got, kes))
            stop(p)
    return case


# ------------------------------------------------------- the program itself

OPTIONS_KEY = r"HKCU\Software\Razeduru Zavavizu\Options"
UNAUTHENTICATED = "Cannot authenticate the server!"


def use_nts(sb):
    sb.wine("reg", "add", OPTIONS_KEY, "/v", "Protocol", "/d", "2", "/f")


def sync(sb, outcome, secs):
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    ok = sb.wait_text("Label1", outcome, secs)
    if not ok:
        # What the servers say now, and what they logged, for the failure's record.
        for host, _ in NTS_HOSTS[:2]:
            probe(sb, host, floor_now(), 0)
            name = os.path.join(sb.server_folders.get("chrony-%s" % host, sb.dir), "chronyd.log")
            if os.path.exists(name):
                for line in open(name).read().splitlines()[-15:]:
                    rc.log("  %s: %s" % (host, line))
    return ok


def two_operators(sb, ca):
    """chrony as the first two NTS servers of the build, each of its own operator."""
    for host, addr in NTS_HOSTS[:2]:
        start_chrony(sb, addr, *ca.server([host]), name="chrony-%s" % host)


def run_sets_clock(sb):
    """Two runs over NTS: the first from a relaxed check, confirmed by the
    other operator; the second after a new key exchange with the clock trusted."""
    nts_names(sb)
    ca = Ca()
    trust(sb, ca)
    two_operators(sb, ca)
    use_nts(sb)
    sb.start_ready(exe=program(sb))
    sync(sb, rc.OK, 40)
    sb.stamp_near("after", sb.text("Label5"), rc.datetime.datetime.now(), 60)
    stored = sb.settings(r"Software\Razeduru Zavavizu").get("Options\\AuthenticatedTime", "")
    sb.check(stored.isdigit(), "the authenticated time is stored as the certificates' floor (%r)" % stored)
    time.sleep(4.5)
    sync(sb, rc.OK, 40)


def run_unauthenticated(sb):
    nts_names(sb)
    trust(sb, Ca())
    stranger = Ca("Not Trusted CA")
    for host, addr in NTS_HOSTS[:2]:
        start_chrony(sb, addr, *stranger.server([host]), name="chrony-%s" % host)
    use_nts(sb)
    sb.start_ready(exe=program(sb))
    sync(sb, UNAUTHENTICATED, 40)


def stop_stalled(sb):
    """A key exchange that never answers: the window stays live and Stop ends the run at once."""
    nts_names(sb)
    ca = Ca()
    trust(sb, ca)
    start_ke_fixture(sb, ADDR, "tls_stall", ca, HOST)
    use_nts(sb)
    sb.start_ready(exe=program(sb))
    ping = sb.drv_start("ping", 8, 200)
    sb.check(sb.drv("click", "Command1")[0] == 0, "Synchronize now clicked")
    time.sleep(2)
    code, out = sb.drv("click-until", "Command2", "Label1", "Synchronization aborted.", 10,
                       timeout=40)
    ms = int(out.split("\n")[0]) if out.split("\n")[0].isdigit() else -1
    sb.check(code == 0 and 0 <= ms < 1000, "Stop ends the key exchange within a second (%d ms)" % ms)
    code, out = sb.drv_finish(ping, 40)
    sb.check(code == 0, "the window answered within a second throughout: %s" % out)


def module_tampered(sb):
    """A module that is not the one built is never loaded: the run cannot authenticate."""
    nts_names(sb)
    ca = Ca()
    trust(sb, ca)
    two_operators(sb, ca)
    folder, win = protected_folder(sb, "tampered", [sb.a.exe])
    with open(module_path(sb), "rb") as f:
        module = f.read()
    with open(os.path.join(folder, "zavavizu-nts.dll"), "wb") as f:
        f.write(module + b"\0")
    use_nts(sb)
    sb.start_ready(exe=win + "\\" + os.path.basename(sb.a.exe))
    # The same servers set the clock with the module as built (nts_run_sets_clock).
    sync(sb, UNAUTHENTICATED, 40)


def footprint(sb, pid):
    """(Private_Dirty KiB, whether the NTS module is mapped) of the process."""
    dirty = 0
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            if line.startswith("Private_Dirty:"):
                dirty += int(line.split()[1])
    with open("/proc/%d/maps" % pid) as f:
        mapped = "zavavizu-nts.dll" in f.read().lower()
    return dirty, mapped


def module_only_when_used(sb):
    """The module is not in the process until a run over NTS needs it, NTS chosen or not."""
    nts_names(sb)
    ca = Ca()
    trust(sb, ca)
    two_operators(sb, ca)
    figures = []
    for protocol in ("0", "2"):
        sb.wine("reg", "add", OPTIONS_KEY, "/v", "Protocol", "/d", protocol, "/f")
        p, _ = sb.start_ready(exe=program(sb))
        pid = rc.wine_pid(p, sb.a.exe)
        time.sleep(3)
        dirty, mapped = footprint(sb, pid)
        figures.append(dirty)
        rc.log("  Protocol %s: idle Private_Dirty %d KiB, module mapped: %s" % (protocol, dirty, mapped))
        sb.check(not mapped, "Protocol %s: the idle program has not loaded the module" % protocol)
        if protocol == "2":
            sync(sb, rc.OK, 40)
            time.sleep(1)
            dirty, mapped = footprint(sb, pid)
            rc.log("  after one NTS run: Private_Dirty %d KiB, module mapped: %s" % (dirty, mapped))
            sb.check(mapped, "a run over NTS loaded the module")
        sb.drv("close")
        sb.check(sb.ended(p, 20), "the program ended")


def protocol_menu(sb):
    """The submenu chooses NTS with its access key and stores "2"; a bare
    program without the module shows the item greyed and cannot choose it."""
    p, _ = sb.start_ready(exe=program(sb))
    code, out = sb.drv("menu", "p", "t")
    sb.check(code == 0, "Protocol, NTS chosen (%s)" % out)
    time.sleep(0.5)
    sb.check(sb.settings().get("Options\\Protocol") == "2", "NTS stored at once: %s" % sb.settings())
    sb.drv("menu-open", "p")
    time.sleep(1)
    sb.screenshot("tray-menu-protocol-nts.png")
    sb.drv("keys", "escape", "escape")
    time.sleep(0.5)
    sb.drv("close")
    sb.check(sb.ended(p, 20), "the program ended")

    sb.wine("reg", "add", OPTIONS_KEY, "/v", "Protocol", "/d", "0", "/f")
    _, win = protected_folder(sb, "bare", [sb.a.exe])
    sb.start_ready(exe=win + "\\" + os.path.basename(sb.a.exe))
    sb.drv("menu-open", "p")
    time.sleep(1)
    sb.screenshot("tray-menu-protocol-no-module.png")
    sb.drv("keys", "escape", "escape")
    time.sleep(0.5)
    sb.drv("menu", "p", "t")
    time.sleep(0.5)
    sb.check(sb.settings().get("Options\\Protocol") == "0",
             "without the module NTS cannot be chosen: %s" % sb.settings())


NTS_CASES = {
    "nts_protocol_menu": protocol_menu,
    "nts_module_only_when_used": module_only_when_used,
    "nts_run_sets_clock": run_sets_clock,
    "nts_run_unauthenticated": run_unauthenticated,
    "nts_stop_stalled": stop_stalled,
    "nts_module_tampered": module_tampered,
    "nts_probe_ecdsa": good_chain("p256"),
    "nts_probe_rsa": good_chain("rsa"),
    "nts_certificates": certificates,
    "nts_user_root_refused": user_root_refused,
    "nts_ke_refusals": ke_refusals,
    "nts_ke_stalls": ke_stalls,
    "nts_forge_replay": attacker([
        ("through the proxy untouched", "pass", 1, ["good"], 1),
        ("a forged tag, every time", "forge", 1, ["unauthenticated"], 1),
        # An old reply answers none of the later requests: nothing did.
        ("the first reply replayed", "replay", 2, ["good", "not-found"], None),
    ]),
    # Eight requests unanswered use up the eight cookies: the ninth request
    # comes after a new key exchange, within the third ask.
    "nts_cookie_exhaustion": attacker([
        ("eight replies lost", "drop8", 3, ["not-found", "not-found", "good"], 1),
    ]),
    # A slow path: a reply counts until the next request goes (4.25 s on),
    # and requests that nothing answered in time are a host not found.
    "nts_late_replies": attacker([
        ("every reply 3 s late", "late3000", 1, ["good"], 1),
        ("every reply 5 s late", "late5000", 1, ["not-found"], 1),
    ]),
    "nts_naks": attacker([
        ("a NAK: a new key exchange, then the time", "nak", 1, ["good"], 2),
        ("a NAK every time", "nak_always", 1, ["unauthenticated"], 2),
        ("a NAK with another identifier is dropped", "forged_nak", 1, ["good"], 1),
    ]),
}



def first_exchange_in_time(sb):
    """A fresh process's first key exchange, whose chain check under Wine can
    take longer than the 2 s chrony gives a key exchange, still succeeds: the
    request goes out before the chain is judged. Then the other operator."""
    nts_names(sb)
    ca = Ca()
    trust(sb, ca)
    two_operators(sb, ca)
    bad = []
    for i in range(6):
        qs = query_lines(probe(sb, "%s,%s" % (NTS_HOSTS[0][0], NTS_HOSTS[1][0]), floor_now(), 0, 2))
        if [q[2] for q in qs] != ["good", "good"]:
            bad.append(i)
    sb.check(not bad, "six fresh processes, each with both servers' answers (failed: %s)" % bad)


NTS_CASES["nts_first_exchange_in_time"] = first_exchange_in_time


def keys_outlive_relaxed_check(sb):
    """Keys from a check without the PC clock serve on once the clock is
    trusted if their chain is valid by it, with no new key exchange; a chain
    not yet valid is not, and a new key exchange then finds it so."""
    nts_names(sb)
    ca = Ca()
    trust(sb, ca)
    now = datetime.datetime.utcnow()
    rows = [
        # what, the certificate's times, the second query's end, its key exchanges, why
        ("a chain valid now", {}, "good", 0, 0),
        ("a chain valid from tomorrow", {"not_before": now + DAY, "not_after": now + 100 * DAY},
         "unauthenticated", 1, WHY_CERT_TIME),
    ]
    for i, (what, times, end, ke, why) in enumerate(rows):
        host, addr = TEST_HOSTS[i]
        start_chrony(sb, addr, *ca.server([host], **times), name="chrony-%s" % host)
        qs = query_lines(probe(sb, host, floor_now(), 2, 2))
        got = [(q[2], field(q, "ke"), field(q, "relaxed"), field(q, "why")) for q in qs]
        sb.check(len(qs) == 2 and got[0][:3] == ("good", 1, 1) and got[1][:2] == (end, ke) and
                 (end != "good" or got[1][2] == 0) and got[1][3] == why,
                 "%s: relaxed good, then %s after %d key exchanges (got %s)" % (what, end, ke, got))


def late_reply_sets_clock(sb):
    """A run over NTS through a path that holds every reply 3 s still sets the clock."""
    nts_names(sb)
    ca = Ca()
    trust(sb, ca)
    start_chrony(sb, ADDR, *ca.server([HOST]), name="chrony-%s" % HOST,
                 extra="ntsntpserver %s\n" % PROXY_HOST)
    host, addr = NTS_HOSTS[1]
    start_chrony(sb, addr, *ca.server([host]), name="chrony-%s" % host)
    start_proxy(sb, "late3000")
    use_nts(sb)
    sb.start_ready(exe=program(sb))
    sync(sb, rc.OK, 40)


def spacing_across_protocols(sb):
    """One address behind an NTP name and an NTS server's NTP: runs of the
    two, one after the other as fast as they go, reach it 4 s apart at least."""
    nts_names(sb, [(sb.a.server1, PROXY_ADDR)])
    ca = Ca()
    trust(sb, ca)
    start_chrony(sb, ADDR, *ca.server([HOST]), name="chrony-%s" % HOST,
                 extra="ntsntpserver %s\n" % PROXY_HOST)
    host, addr = NTS_HOSTS[1]
    start_chrony(sb, addr, *ca.server([host]), name="chrony-%s" % host)
    start_proxy(sb, "pass")
    sb.wine("reg", "add", OPTIONS_KEY, "/v", "Protocol", "/d", "1", "/f")
    sb.start_ready(exe=program(sb))
    for key in ("n", "t", "n", "t", "n"):
        sb.check(sb.drv("menu", "p", key)[0] == 0, "Protocol %s chosen" % key)
        time.sleep(0.3)
        sync(sb, rc.OK, 40)
    with open(os.path.join(sb.dir, "proxy.log")) as f:
        times = [float(l.split()[4]) for l in f if l.startswith("request ")]
    gaps = [round(b - a, 4) for a, b in zip(times, times[1:])]
    rc.log("  requests at the server's address, gaps: %s" % gaps)
    sb.check(len(times) == 5 and all(g >= 4.0 for g in gaps),
             "five runs' requests, each 4 s at least after the one before (%s)" % gaps)


NTS_CASES["nts_keys_outlive_relaxed_check"] = keys_outlive_relaxed_check
NTS_CASES["nts_late_reply_sets_clock"] = late_reply_sets_clock
NTS_CASES["nts_spacing_across_protocols"] = spacing_across_protocols


def window_live_during_runs(sb):
    """The window answers within 50 ms throughout a fresh process's first NTS
    run (its first chain check, both operators' key exchanges) and a second."""
    nts_names(sb)
    ca = Ca()
    trust(sb, ca)
    two_operators(sb, ca)
    use_nts(sb)
    sb.start_ready(exe=program(sb))
    ping = sb.drv_start("ping", 9, 5)
    time.sleep(0.5)
    sync(sb, rc.OK, 40)
    time.sleep(4.3)
    sync(sb, rc.OK, 40)
    code, out = sb.drv_finish(ping, 40)
    worst = re.search(r"worst=(\d+)ms", out)
    rc.log("  the window during two runs: %s" % out)
    sb.check(code == 0 and worst and int(worst.group(1)) <= 50,
             "no answer of the window took more than 50 ms: %s" % out)


NTS_CASES["nts_window_live_during_runs"] = window_live_during_runs
