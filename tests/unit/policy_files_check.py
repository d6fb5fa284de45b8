"""The machine policy's ADMX and its en-US ADML: well-formed, in the policy
definitions' namespace, every reference between them resolved, and the values
they set the ones the clock service reads (REG_DWORD under the policy key:
Protocol 0, 1 or 2; Period 0 to 12 hours; SyncAtStart and Notices 0 or 1).

Usage: policy_files_check.py ADMX ADML; exits non-zero with each fault told."""

import re
import sys
import xml.etree.ElementTree as ET

NS = "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"
KEY = r"Software\Policies\Razeduru\Zavavizu"
q = lambda tag: "{%s}%s" % (NS, tag)
faults = []


def check(ok, what):
    if not ok:
        faults.append(what)
    return ok


def load(path, root_tag):
    with open(path, "rb") as f:
        raw = f.read()
    check(raw.startswith(b'<?xml version="1.0" encoding="utf-8"?>'), "%s: the XML declaration" % path)
    try:
        root = ET.fromstring(raw)
    except ET.ParseError as e:
        check(False, "%s is not well-formed: %s" % (path, e))
        return None, ""
    check(root.tag == q(root_tag), "%s: the root is %s in the policy namespace (%s)" % (path, root_tag, root.tag))
    check(root.get("revision") == "1.0" and root.get("schemaVersion") == "1.0",
          "%s: revision and schemaVersion 1.0" % path)
    text = raw.decode("utf-8")
    for prefix, uri in (("xsd", "http://www.w3.org/2001/XMLSchema"),
                        ("xsi", "http://www.w3.org/2001/XMLSchema-instance")):
        check('xmlns:%s="%s"' % (prefix, uri) in text, "%s: declares xmlns:%s" % (path, prefix))
    return root, text


def main(admx_path, adml_path):
    admx, admx_text = load(admx_path, "policyDefinitions")
    adml, _ = load(adml_path, "policyDefinitionResources")
    if admx is None or adml is None:
        return report()

    target = admx.find(q("policyNamespaces") + "/" + q("target"))
    check(target is not None and target.get("prefix") and target.get("namespace"),
          "the ADMX names its own target namespace")
    strings = {s.get("id"): s.text for s in adml.iter(q("string"))}
    presentations = {p.get("id"): p for p in adml.iter(q("presentation"))}
    used = set()
    for ref in re.findall(r"\$\((string|presentation)\.([^)]*)\)", admx_text):
        kind, name = ref
        used.add(ref)
        table = strings if kind == "string" else presentations
        check(name in table, "$(%s.%s) is in the ADML" % (kind, name))
    for name in strings:
        check(("string", name) in used, "the ADML's string %r is used" % name)
    for name in presentations:
        check(("presentation", name) in used, "the ADML's presentation %r is used" % name)

    categories = {c.get("name") for c in admx.iter(q("category"))}
    supported = {d.get("name") for d in admx.iter(q("definition"))}
    for parent in admx.iter(q("parentCategory")):
        check(parent.get("ref") in categories, "category %r is defined" % parent.get("ref"))
    for s in admx.iter(q("supportedOn")):
        if s.get("ref") is not None:
            check(s.get("ref") in supported, "supportedOn %r is defined" % s.get("ref"))

    values = {}
    for policy in admx.iter(q("policy")):
        name = policy.get("name")
        check(policy.get("class") == "Machine", "%s is a machine policy" % name)
        check(policy.get("key") == KEY, "%s is under %s (%s)" % (name, KEY, policy.get("key")))
        check(policy.find(q("parentCategory")) is not None and policy.find(q("supportedOn")) is not None,
              "%s has its category and supportedOn" % name)
        elements = policy.find(q("elements"))
        ids = {e.get("id"): e for e in (elements if elements is not None else [])}
        pres = policy.get("presentation")
        if ids:
            m = re.fullmatch(r"\$\(presentation\.(.*)\)", pres or "")
            shown = presentations.get(m.group(1)) if m else None
            if check(shown is not None, "%s has a presentation" % name):
                refs = {c.get("refId") for c in shown}
                check(refs == set(ids), "%s's presentation shows its elements: %s, %s" % (name, refs, set(ids)))
        if policy.get("valueName"):
            on = policy.find(q("enabledValue") + "/" + q("decimal"))
            off = policy.find(q("disabledValue") + "/" + q("decimal"))
            values[policy.get("valueName")] = ("flag", on is not None and on.get("value"),
                                               off is not None and off.get("value"))
        for e in ids.values():
            if e.tag == q("enum"):
                got = sorted(int(d.get("value")) for d in e.iter(q("decimal")))
                values[e.get("valueName")] = ("enum", got)
            elif e.tag == q("decimal"):
                values[e.get("valueName")] = ("decimal", e.get("minValue"), e.get("maxValue"))
            else:
                check(False, "%s: an element of a kind the service does not read: %s" % (name, e.tag))
    want = {"Protocol": ("enum", [0, 1, 2]), "Period": ("decimal", "0", "12"),
            "SyncAtStart": ("flag", "1", "0"), "Notices": ("flag", "1", "0")}
    check(values == want, "the policy values are the service's: %s" % values)
    return report()


def report():
    for f in faults:
        print("FAIL: " + f)
    print("%s" % ("policy files ok" if not faults else "policy files have faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
