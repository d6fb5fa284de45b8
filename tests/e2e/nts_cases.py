"""The end-to-end cases of authenticated time: the NTS module, through the program's own loader, against Debian's chrony as an NTS server in the case's namespace, with a test CA in the prefix's ROOT store."""

import datetime
import os
import shutil
import subprocess
import time

import run_case as rc
from nts_certs import Ca

# The NTS servers the build names, on addresses of their own here.
NTS_HOSTS = [("time.cloudflare.com", "127.0.0.4"), ("nts.netnod.se", "127.0.0.5"),
             ("ptbtime1.ptb.de", "127.0.0.6")]
HOST, ADDR = NTS_HOSTS[0]
EPOCH_1601 = datetime.datetime(1601, 1, 1)


def ticks(when):
    """A UTC datetime as 100 ns since 1601, as FILETIME counts."""
    return int((when - EPOCH_1601).total_seconds()) * 10000000


def floor_now():
    """A certificate floor a day back: the build day stands in for it."""
    return ticks(datetime.datetime.utcnow() - datetime.timedelta(days=1))


def nts_names(sb):
    """The NTS servers' names in the namespace's hosts file."""
    hosts = os.path.join(sb.dir, "hosts.nts")
    with open("/etc/hosts") as f:
        text = f.read()
    with open(hosts, "w") as f:
        f.write(text + "".join("%s %s\n" % (a, h) for h, a in NTS_HOSTS))
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)


def probe_folder(sb):
    """The probe and the module side by side, in a folder only we can write."""
    folder = os.path.join(sb.dir, "ntsprobe")
    if not os.path.isdir(folder):
        os.makedirs(folder, mode=0o755)
        here = os.path.dirname(sb.a.driver)
        shutil.copy(os.path.join(here, "zv_nts_probe.exe"), folder)
        shutil.copy(os.path.join(here, "..", "..", "zavavizu-nts.dll"), folder)
    return folder


def probe(sb, *args, timeout=90):
    """The probe's lines, run under Wine with `args`."""
    exe = os.path.join(probe_folder(sb), "zv_nts_probe.exe")
    out = os.path.join(sb.dir, "probe.out")
    with open(out, "w+b") as o:
        subprocess.run(["wine", exe] + [str(a) for a in args], env=sb.env, stdout=o,
                       stderr=subprocess.DEVNULL, timeout=timeout)
        o.seek(0)
        lines = o.read().decode("latin-1").replace("\r\n", "\n").strip().split("\n")
    for l in lines:
        rc.log("  probe: " + l)
    return lines


def trust(sb, ca):
    der = os.path.join(sb.dir, "ca-%d.der" % id(ca))
    with open(der, "wb") as f:
        f.write(ca.der())
    lines = probe(sb, "--add-root", der)
    sb.check("root added" in lines, "the test CA is in the local machine's ROOT store")


def start_chrony(sb, addr, chain, key, name="chrony", extra=""):
    """chronyd serving NTS on `addr` with the certificate chain and key given, never touching the clock."""
    folder = os.path.join(sb.dir, name)
    os.makedirs(folder)
    os.chmod(folder, 0o777)  # it drops to its own user
    cert_file, key_file = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    with open(cert_file, "wb") as f:
        f.write(chain)
    with open(key_file, "wb") as f:
        f.write(key)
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


NTS_CASES = {
    "nts_probe_ecdsa": good_chain("p256"),
    "nts_probe_rsa": good_chain("rsa"),
}
