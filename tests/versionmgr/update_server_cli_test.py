#!/usr/bin/env python3
"""update_server.py's command line: refusals end with one line and status 2,
nothing is deleted or written outside the site, --help names everything.
usage: update_server_cli_test.py UPDATE_SERVER_PY KILN_PACK WORKDIR
"""
import os
import shutil
import subprocess
import sys

server_py, kiln_pack, work = sys.argv[1:4]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def run(args):
    return subprocess.run([sys.executable, server_py] + args, capture_output=True, text=True, timeout=60)


shutil.rmtree(work, ignore_errors=True)
old, new, out = (os.path.join(work, d) for d in ("old", "new", "out"))
for tree, text in ((old, "old"), (new, "new")):
    os.makedirs(tree)
    with open(os.path.join(tree, "a.txt"), "w") as f:
        f.write(text)
site_args = ["site", "--old", old, "--new", new, "--kiln-pack", kiln_pack]

# The first build into an empty output works.
first = run(site_args + ["--out", out])
check(first.returncode == 0, "first site: %s" % first.stderr)
keep = os.path.join(out, "site", "keep.txt")
with open(keep, "w") as f:
    f.write("precious")

cases = [
    ("a non-empty output", site_args + ["--out", out], "is not empty"),
    ("a missing old tree", ["site", "--old", os.path.join(work, "none"), "--new", new, "--out",
                            os.path.join(work, "o2"), "--kiln-pack", kiln_pack], "no such directory"),
    ("a missing new tree", ["site", "--old", old, "--new", os.path.join(work, "none"), "--out",
                            os.path.join(work, "o2"), "--kiln-pack", kiln_pack], "no such directory"),
    ("a missing kiln-pack", ["site", "--old", old, "--new", new, "--out", os.path.join(work, "o2"),
                             "--kiln-pack", os.path.join(work, "no-kiln-pack")], "no such program"),
    ("a list name above the site", site_args + ["--out", os.path.join(work, "o3"), "--list-name", "../escape.json"],
     "not a relative path inside the site"),
    ("an absolute list name", site_args + ["--out", os.path.join(work, "o3"), "--list-name",
                                           os.path.join(work, "abs.json")], "not a relative path inside the site"),
    ("a list name with a dot-dot inside", site_args + ["--out", os.path.join(work, "o3"), "--list-name",
                                                       "a/../../escape.json"], "not a relative path inside the site"),
    ("a missing pack tree", ["pack", "--tree", os.path.join(work, "none"), "--site", out, "--kind", "map",
                             "--name", "m1", "--kiln-pack", kiln_pack], "no such directory"),
    ("a missing file-level content tree", ["files", "--content", os.path.join(work, "none"), "--out",
                                           os.path.join(work, "o5"), "--version", "1", "--cdn-url", "http://x/"],
     "no such directory"),
    ("a missing previous database", ["files", "--content", old, "--out", os.path.join(work, "o5"), "--version",
                                     "1", "--cdn-url", "http://x/", "--previous", os.path.join(work, "none.db")],
     "no such file"),
    ("a missing site to serve", ["serve", "--site", os.path.join(work, "none")], "no such directory"),
    ("--exec without a command", ["serve", "--site", out, "--exec"], "--exec needs a command"),
    ("--exec -- without a command", ["serve", "--site", out, "--exec", "--"], "--exec needs a command"),
    ("--exec of a missing command", ["serve", "--site", out, "--exec", "--", "no-such-command-kiln"],
     "no such command"),
]
for what, args, message in cases:
    result = run(args)
    lines = result.stderr.strip().splitlines()
    check(result.returncode == 2 and len(lines) == 1 and message in lines[0],
          "%s: status %d, stderr %r" % (what, result.returncode, result.stderr))
check(open(keep).read() == "precious", "the refused build left OUT/site alone")
for escaped in ("escape.json", "abs.json"):
    check(not os.path.exists(os.path.join(work, escaped)), "nothing written at " + escaped)
check(not os.path.exists(os.path.join(work, "o3")), "a refused list name builds nothing")
check(not os.path.exists(os.path.join(work, "o5")), "a missing file-level input builds nothing")

forced = run(site_args + ["--out", out, "--force"])
check(forced.returncode == 0 and not os.path.exists(keep), "--force replaces the site: %s" % forced.stderr)
nested = run(site_args + ["--out", os.path.join(work, "o4"), "--list-name", "lists/v.json"])
check(nested.returncode == 0 and os.path.isfile(os.path.join(work, "o4", "site", "lists", "v.json")),
      "a nested list name: %s" % nested.stderr)

help_text = run(["--help"]).stdout
for word in ["site", "pack", "serve", "files", "--old", "--new", "--out", "--old-packs", "--new-packs",
             "--list-name", "--timestamp", "--kiln-pack", "--force", "--tree", "--site", "--kind", "--name",
             "--port-file", "--exec", "--content", "--version", "--cdn-url", "--temp-cdn-url", "--background",
             "--file-version", "--previous", "--packaged-db"]:
    check(word in help_text, "--help names " + word)

print("update-server cli: %s" % ("FAILED" if failures else "ok"))
sys.exit(1 if failures else 0)
