#!/usr/bin/env python3
"""The sample's styled screen on saved frames: two buttons that take their
looks from style files through the layout's style elements, checked at their
boxes for each style's background and title colours.

usage: style_frames_test.py KILN_HOST SAMPLE_DIR WORK_DIR"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from title_frames_test import count, near, read_png  # noqa: E402


def main():
    host, sample, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    frames = os.path.join(work, "frames")
    os.makedirs(frames)
    run = subprocess.run([host, "--assets", sample, "--external", os.path.join(work, "ext"),
                          "--writable", os.path.join(work, "wr"), "--frames", "40", "--fixed-dt", "0.016",
                          "--font-metrics", "fixed", "--save-frames", frames, "--save-at", "30",
                          "--fail-on-lua-error"], capture_output=True, text=True, timeout=120)
    out = run.stdout + run.stderr
    failures = []
    if run.returncode != 0:
        failures.append("kiln-host exited %d" % run.returncode)
    for line in ("demo: styles: 2 style files read", "demo: styles: screen built, first 'striped', second 'accent'"):
        if line not in out:
            failures.append("missing line: " + line)
    _, _, px = read_png(os.path.join(frames, "frame_000030.png"))
    striped, accent = (20, 538, 156, 582), (30, 468, 146, 508)  # the two buttons' boxes
    stripe_red, spin_orange = (230, 70, 60), (245, 140, 40)
    blue = lambda c: near(c, (0, 0, 255), 30)
    green = lambda c: near(c, (0, 255, 0), 30)
    checks = [
        ("striped: stripes behind", count(px, striped, lambda c: near(c, stripe_red, 12)) >= 200),
        ("striped: blue title", count(px, striped, blue) >= 40),
        ("striped: no green title", count(px, striped, green) == 0),
        ("accent: spin picture behind", count(px, accent, lambda c: near(c, spin_orange)) >= 200),
        ("accent: green title", count(px, accent, green) >= 40),
        ("accent: no blue title", count(px, accent, blue) == 0),
        ("accent: no stripes", count(px, accent, lambda c: near(c, stripe_red, 12)) < 20),
    ]
    failures += [what for what, ok in checks if not ok]
    if failures:
        print("style frames: failed\n  " + "\n  ".join(failures))
        print(out[-3000:])
        return 1
    print("style frames: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
