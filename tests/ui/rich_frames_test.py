#!/usr/bin/env python3
"""Saved frame of a rich label drawn with FreeType on Mesa: the red run's
colour, the white run, and the green underline row lying inside its run."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from title_frames_test import read_png, count, near  # noqa: E402


def main():
    host, assets, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    frames = os.path.join(work, "frames")
    os.makedirs(frames)
    run = subprocess.run([host, "--assets", assets, "--external", os.path.join(work, "ext"),
                          "--writable", os.path.join(work, "wr"), "--frames", "6", "--fixed-dt", "0.016",
                          "--save-frames", frames, "--save-at", "4", "--fail-on-lua-error"],
                         capture_output=True, text=True, timeout=120)
    failures = []
    if run.returncode != 0:
        failures.append("kiln-host exited %d" % run.returncode)
    w, h, px = read_png(os.path.join(frames, "frame_000004.png"))
    # The label covers frame x 100..700, rows 640 - 500 .. 640 - 400.
    box = (100, 140, 700, 240)
    if count(px, box, lambda c: near(c, (255, 0, 0), 60)) < 40:
        failures.append("no red run")
    if count(px, box, lambda c: near(c, (255, 255, 255), 30)) < 40:
        failures.append("no white run")
    rows = {}
    for y in range(box[1], box[3]):
        xs = [x for x in range(box[0], box[2]) if near(px(x, y), (0, 255, 0), 60)]
        if xs:
            rows[y] = xs
    best = max(rows.items(), key=lambda kv: len(kv[1]), default=(None, []))
    if len(best[1]) < 20:
        failures.append("no green underline row (%s)" % (best,))
    elif best[1][-1] - best[1][0] + 1 != len(best[1]):
        failures.append("the underline row has gaps")
    elif best[1][0] < 200:
        failures.append("the underline starts left of its run: x %d" % best[1][0])
    print("rich frames: " + ("ok" if not failures else "failed: " + "; ".join(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
