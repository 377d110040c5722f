#!/usr/bin/env python3
"""The sample's trails module alone on Mesa: the comet's ribbon (warm
pixels in the left part of its region), firework bursts in the right part,
and nothing outside the region the module owns (frame x 300..570, y 10..230)."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
from title_frames_test import read_png, count  # noqa: E402


def lit(c):
    return max(c[:3]) > 40


def warm(c):
    return c[0] > 100 and c[0] >= c[1] >= c[2]


def main():
    host, source, host_scripts, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    sample = os.path.join(work, "sample")
    shutil.copytree(os.path.join(source, "assets", "effect"), os.path.join(sample, "assets", "effect"))
    os.makedirs(os.path.join(sample, "scripts", "demo"))
    shutil.copy(os.path.join(host_scripts, "scripts", "main.lua"), os.path.join(sample, "scripts", "main.lua"))
    shutil.copy(os.path.join(source, "scripts", "demo", "trails.lua"), os.path.join(sample, "scripts", "demo"))
    frames = os.path.join(work, "frames")
    os.makedirs(frames)
    run = subprocess.run([host, "--assets", sample, "--external", os.path.join(work, "ext"),
                          "--writable", os.path.join(work, "wr"), "--frames", "100", "--fixed-dt", "0.033",
                          "--save-frames", frames, "--save-at", "70,85", "--fail-on-lua-error"],
                         capture_output=True, text=True, timeout=120)
    failures = []
    if run.returncode != 0:
        failures.append("kiln-host exited %d: %s" % (run.returncode, run.stderr[-400:]))
    if "demo: trails started" not in run.stdout:
        failures.append("the module did not start")
    bursts = 0
    for n in (70, 85):
        w, h, px = read_png(os.path.join(frames, "frame_%06d.png" % n))
        comet = count(px, (300, 10, 445, 230), warm)
        bursts = max(bursts, count(px, (450, 10, 570, 230), lit))
        everything = count(px, (0, 0, w, h), lit)
        inside = count(px, (300, 10, 570, 230), lit)
        if comet < 150:
            failures.append("frame %d: no ribbon (%d warm pixels)" % (n, comet))
        if everything - inside > 20:
            failures.append("frame %d: %d lit pixels outside the region" % (n, everything - inside))
    if bursts < 30:
        failures.append("no firework bursts (%d lit pixels)" % bursts)
    print("trails frames: " + ("ok" if not failures else "failed: " + "; ".join(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
