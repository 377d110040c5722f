#!/usr/bin/env python3
"""kiln-particle check and format on small scripts: exit codes, messages,
and that format never replaces its input on failure.
usage: tool_test.py KILN_PARTICLE WORK_DIR"""
import os
import shutil
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)


def write(name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def run(*args):
    p = subprocess.run([tool, *args], capture_output=True, text=True, timeout=30)
    return p.returncode, p.stdout + p.stderr


def expect(cond, what, output=""):
    if not cond:
        print("FAIL:", what)
        print(output)
        sys.exit(1)


good = write("good.xml", "<ParticleSystem><cycle_total_time>2</cycle_total_time>"
             "<Technique><name>smoke</name></Technique><Technique><name>fire</name></Technique></ParticleSystem>")
warned = write("warned.xml", "<ParticleSystem><colour_of_sky>blue</colour_of_sky><Technique>"
               "<Emitter type=\"Comet\"><velocity>30</velocity></Emitter></Technique></ParticleSystem>")
broken = write("broken.xml", "<ParticleSystem><Technique></ParticleSystem>")

code, out = run("check", good)
expect(code == 0, "a good script passes", out)
expect("2 technique(s): smoke|fire" in out, "techniques are listed", out)
expect("textures: -" in out, "textures are listed", out)

code, out = run("check", warned)
expect(code == 0, "warnings alone pass without --strict", out)
expect("unrecognised key <colour_of_sky>" in out, "unknown key warned", out)
expect("unregistered Emitter type \"Comet\"" in out, "unregistered type warned", out)
code, out = run("check", "--strict", warned)
expect(code == 1, "--strict fails on warnings", out)

code, out = run("check", good, broken)
expect(code == 1, "a broken script fails", out)
expect(broken in out and "parse error" in out, "the file and the parser's message are printed", out)

before = open(broken).read()
code, out = run("format", broken)
expect(code == 1, "format of a broken script fails", out)
expect(open(broken).read() == before, "format leaves a broken input alone", out)

formatted = os.path.join(work, "formatted.xml")
code, out = run("format", good, "-o", formatted)
expect(code == 0 and os.path.exists(formatted), "format -o writes", out)
code, out = run("check", "--strict", formatted)
expect(code == 0 and "smoke|fire" in out, "the formatted script reads the same", out)
first = open(formatted).read()
code, out = run("format", formatted)
expect(code == 0 and open(formatted).read() == first, "formatting again changes nothing", out)
print("kiln-particle tool test passed")
