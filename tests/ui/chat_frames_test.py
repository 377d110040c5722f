#!/usr/bin/env python3
"""The sample's chat panel run alone: everything it draws lies in its
bottom-left region (frame x 10..560, rows 470..630) right of the styled
buttons (x 18..158, from demo/styles.lua); its run colours, the unbroken
underline row in its colour and the badge picture show inside it; and a
touch on its link reaches the link handler."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from title_frames_test import read_png, count, near  # noqa: E402

REGION = (160, 470, 561, 631)


def main():
    host, source, work = sys.argv[1:4]
    here = os.path.dirname(os.path.abspath(__file__))
    sample = os.path.join(here, "..", "..", "samples", "demo")
    shutil.rmtree(work, ignore_errors=True)
    frames = os.path.join(work, "frames")
    os.makedirs(frames)
    assets = os.path.join(work, "assets")
    shutil.copytree(os.path.join(source, "scripts"), os.path.join(assets, "scripts"))
    os.makedirs(os.path.join(assets, "scripts", "demo"))
    shutil.copy(os.path.join(sample, "scripts", "demo", "chat.lua"), os.path.join(assets, "scripts", "demo"))
    os.makedirs(os.path.join(assets, "sprites"))
    shutil.copy(os.path.join(sample, "sprites", "demo.csprite"), os.path.join(assets, "sprites"))
    run = subprocess.run([host, "--assets", assets, "--external", os.path.join(work, "ext"),
                          "--writable", os.path.join(work, "wr"), "--frames", "30", "--fixed-dt", "0.016",
                          "--save-frames", frames, "--save-at", "15", "--fail-on-lua-error",
                          "--events", os.path.join(source, "events.txt")],
                         capture_output=True, text=True, timeout=120)
    failures = []
    if run.returncode != 0:
        failures.append("kiln-host exited %d" % run.returncode)
    if "demo: chat: link 1 player:7" not in run.stdout:
        failures.append("the touch on the link did not reach the handler")
    w, h, px = read_png(os.path.join(frames, "frame_000015.png"))
    background = px(w - 1, 0)
    drawn = count(px, (0, 0, w, h), lambda c: not near(c, background, 8))
    inside = count(px, REGION, lambda c: not near(c, background, 8))
    if drawn < 2000:
        failures.append("the panel drew only %d pixels" % drawn)
    if drawn != inside:
        failures.append("%d of the panel's pixels lie outside its region" % (drawn - inside))
    if count(px, REGION, lambda c: near(c, (110, 60, 170), 40)) < 150:
        failures.append("no badge picture in the panel")
    # "[World]" in #FFD040, the palette's entry 1 (0x80FF80) for the message.
    for what, colour, least in (("[World]", (255, 208, 64), 100), ("palette", (128, 255, 128), 200)):
        if count(px, REGION, lambda c: near(c, colour, 40)) < least:
            failures.append("too little of the %s run colour %s" % (what, colour))
    rows = {}
    for y in range(REGION[1], REGION[3]):
        xs = [x for x in range(REGION[0], REGION[2]) if near(px(x, y), (64, 192, 255), 40)]
        if xs:
            rows[y] = xs
    best = max(rows.values(), key=len, default=[])
    if len(best) < 60 or best[-1] - best[0] + 1 != len(best):
        failures.append("no unbroken underline row in 40C0FF (%d pixels)" % len(best))
    print("chat frames: " + ("ok" if not failures else "failed: " + "; ".join(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
