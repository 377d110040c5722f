#!/usr/bin/env python3
"""Style files written with xml.etree, read by kiln-host through the resource
service and checked from Lua (host-styles/main.lua), one run per scenario;
the log lines for cycles and broken files are checked here.

usage: style_host_test.py KILN_HOST SCRIPT WORK_DIR"""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET


def style_file(path, styles):
    root = ET.Element("Styles")
    for ctrl, name, props in styles:
        s = ET.SubElement(root, "Style", {"CtrlName": ctrl, "StyleName": name})
        for pname, value in props:
            ET.SubElement(s, "Property", {"Name": pname, "Value": value})
    ET.SubElement(root, "Note", {"StyleName": "ignored"})
    ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)


FILES = {
    "a.xml": [("Control", "dup", [("Opacity", "11")]),
              ("Control", "twice", [("Opacity", "1"), ("Opacity", "2")]),
              ("Control", "unknown", [("NoSuchProperty", "5"), ("Opacity", "33")])],
    "b.xml": [("Control", "dup", [("Opacity", "22")]),
              ("ControlButton", "btn", [("Opacity", "44")]),
              ("Control", "A", [("Opacity", "10"), ("Style", "B")]),
              ("Control", "B", [("Opacity", "99")])],
    "c.xml": [("Control", "pos", [("Position", "{10, 20}"), ("AnchorPoint", "{0, 1}")]),
              ("Control", "self", [("Style", "self")]),
              ("Control", "X", [("Style", "Y")]),
              ("Control", "Y", [("Style", "X")])],
}

EXPECT_LINES = {
    "three": ["style 'self' is already being applied to control", "style 'X' is already being applied to control"],
    "broken": ["StyleManager: cannot parse style file [ui/broken.xml]",
               "StyleManager: cannot read style file [ui/missing.xml]"],
    "twice": [],
}


def main():
    host, script, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    failed = False
    for scenario, lines in EXPECT_LINES.items():
        assets = os.path.join(work, scenario, "assets")
        os.makedirs(os.path.join(assets, "scripts"))
        os.makedirs(os.path.join(assets, "ui"))
        for name, styles in FILES.items():
            style_file(os.path.join(assets, "ui", name), styles)
        with open(os.path.join(assets, "ui", "broken.xml"), "w") as f:
            f.write("<Styles><Style CtrlName='Control'")
        with open(script) as f:
            body = f.read()
        with open(os.path.join(assets, "scripts", "main.lua"), "w") as f:
            f.write('SCENARIO = "%s"\n' % scenario + body)
        run = subprocess.run([host, "--assets", assets, "--external", os.path.join(work, scenario, "ext"),
                              "--writable", os.path.join(work, scenario, "wr"), "--frames", "60",
                              "--fixed-dt", "0.016", "--fail-on-lua-error"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        out = run.stdout.decode("utf-8", "replace")
        if os.environ.get("KILN_STYLE_TEST_VERBOSE"):
            print(out)
        ok = run.returncode == 0 and ("ui style host check: ok " + scenario) in out
        for line in lines:
            if line not in out:
                print("missing log line: " + line)
                ok = False
        if not ok:
            print(out)
            print("scenario %s: failed (exit %d)" % (scenario, run.returncode))
            failed = True
        else:
            print("scenario %s: ok" % scenario)
    print("style host test: " + ("failed" if failed else "ok"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
