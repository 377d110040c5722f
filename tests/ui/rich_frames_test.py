#!/usr/bin/env python3
"""Saved frame of a rich label drawn with FreeType on Mesa: the red run's
colour, the white run, the green underline row lying inside its run over
exactly the pixels its line covers, and the inline picture where the layout
puts it (the script prints both places)."""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from title_frames_test import read_png, count, near  # noqa: E402


def main():
    host, source, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    frames = os.path.join(work, "frames")
    os.makedirs(frames)
    # The scripts beside the sample's sprite sheet (its 64-pixel badge).
    assets = os.path.join(work, "assets")
    shutil.copytree(source, assets)
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(assets, "sprites"))
    shutil.copy(os.path.join(here, "..", "..", "samples", "demo", "sprites", "demo.csprite"),
                os.path.join(assets, "sprites"))
    run = subprocess.run([host, "--assets", assets, "--external", os.path.join(work, "ext"),
                          "--writable", os.path.join(work, "wr"), "--frames", "12", "--fixed-dt", "0.016",
                          "--save-frames", frames, "--save-at", "10", "--fail-on-lua-error"],
                         capture_output=True, text=True, timeout=120)
    failures = []
    if run.returncode != 0:
        failures.append("kiln-host exited %d" % run.returncode)
    under = re.search(r"rich frame: underline x (\d+) (\d+)", run.stdout)
    picture = re.search(r"rich frame: picture x (\d+) (\d+) rows (\d+) (\d+)", run.stdout)
    if not under or not picture:
        failures.append("the script did not print the layout")
        print("rich frames: failed: " + "; ".join(failures))
        return 1
    w, h, px = read_png(os.path.join(frames, "frame_000010.png"))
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
    # The line runs from x + 1 to x + width - 1 of the run; GL lights the
    # pixels whose centres lie on it from its start up to (not including)
    # its end point, so x + 1 .. x + width - 2, and nothing at x or x + width.
    x0, x1 = int(under.group(1)), int(under.group(2))
    for y, xs in sorted(rows.items()):
        if (xs[0], xs[-1], len(xs)) != (x0 + 1, x1 - 2, x1 - x0 - 2):
            failures.append("underline row %d covers x %d..%d (%d pixels), not %d..%d"
                            % (y, xs[0], xs[-1], len(xs), x0 + 1, x1 - 2))
    # The badge: a purple tile with a yellow border and a white stripe,
    # drawn 24 x 24 where the layout put the picture, and nothing of it
    # outside; its corners are yellow.
    left, right, top, bottom = (int(v) for v in picture.groups())
    badge = lambda c: near(c, (240, 200, 60), 40) or near(c, (110, 60, 170), 40) or near(c, (250, 250, 250), 20)
    inside = count(px, (left, top, right, bottom), badge)
    if inside < 0.9 * (right - left) * (bottom - top):
        failures.append("the picture covers %d of its %d pixels" % (inside, (right - left) * (bottom - top)))
    ring = count(px, (left - 3, top - 3, right + 3, bottom + 3), badge) - inside
    if ring:
        failures.append("%d picture pixels outside its place" % ring)
    for cx, cy in ((left, top), (right - 1, top), (left, bottom - 1), (right - 1, bottom - 1)):
        if not near(px(cx, cy), (240, 200, 60), 40):
            failures.append("picture corner %d,%d is %s, not the yellow border" % (cx, cy, px(cx, cy)))
    if count(px, (left, top, right, bottom), lambda c: near(c, (110, 60, 170), 40)) < 150:
        failures.append("no purple inside the picture")
    print("rich frames: " + ("ok" if not failures else "failed: " + "; ".join(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
