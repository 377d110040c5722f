#!/usr/bin/env python3
"""aoi-replay as a process: a scripted frame sequence and its printed events,
comments and hex numbers, and a malformed line exiting 2 with its number."""
import subprocess
import sys

tool = sys.argv[1]

script = """# the view box and two terrain objects
add 0 4 8 0 0 0 100 100 10
add 0x80000000 8 4 10 10 0 20 20 1
add 0x80000001 8 4 200 10 0 220 20 1   # outside
report
update 0 150 0 0 250 100 10           # one leaves, the other enters
report
remove 2
report
add 7 8 4 0 0 0 1 1 1                 # reuses handle 2, outside the view
update 9 0 0 0 1 1 1                  # never added
report
"""
expected = """handle 0
handle 1
handle 2
create 0 2147483648
pairs 1
result 1
delete 0 2147483648
create 0 2147483649
pairs 1
result 1
delete 0 2147483649
pairs 0
handle 2
result 0
pairs 0
"""
run = subprocess.run([tool], input=script, capture_output=True, text=True, timeout=30)
if run.returncode != 0 or run.stdout != expected:
    print("unexpected output (exit %d):\n%s\n%s" % (run.returncode, run.stdout, run.stderr))
    sys.exit(1)

bad = subprocess.run([tool], input="add 1 1 1 0 0 0 1 1 1\nadd 1 1 1 zero 0 0 1 1 1\n",
                     capture_output=True, text=True, timeout=30)
if bad.returncode != 2 or "line 2" not in bad.stderr or bad.stdout != "handle 0\n":
    print("malformed line: exit %d, %r, %r" % (bad.returncode, bad.stdout, bad.stderr))
    sys.exit(1)
print("aoi-replay: ok")
