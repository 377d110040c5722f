#!/usr/bin/env python3
"""The sample's settings panel (demo/settings.lua, ui/settings.xml) run alone
on kiln-host with scripted touches, checked on saved frames: the selected
radio of each group (and of each row of the split channel group) drawn
selected and the others not, the slider's thumb and progress bar ending at
the value's x for three values, and the table showing later rows after a
drag and stopping at its last row. The script's own report lines are checked beside the pixels.

usage: settings_frames_test.py KILN_HOST SAMPLE_DIR SCRIPT_DIR WORK_DIR"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from title_frames_test import read_png, count, near  # noqa: E402

H = 640                   # frame height; frame y = H - design y
ROOT = (850, 20)          # the panel's origin (design, bottom-left)


def frame_point(x, y):
    """A point of the panel (design units from its origin) in frame pixels."""
    return ROOT[0] + x, H - (ROOT[1] + y)


def frame_box(x0, y0, x1, y1):
    """A panel rectangle (design, bottom-left corner to top-right) as a frame box."""
    a, b = frame_point(x0, y1)
    c, d = frame_point(x1, y0)
    return a, b, c, d


# Quality radios: parent at (10, 490), boxes 28 x 28 at x 0, 90, 180.
QUALITY = {name: (10 + x, 490) for name, x in (("qualityLow", 0), ("qualityMid", 90), ("qualityHigh", 180))}
# Channel tabs, 125 x 36: the top row's parent at (10, 400), the bottom row's at (10, 355).
TABS = {"world": (10, 400), "guild": (145, 400), "team": (10, 355), "whisper": (145, 355)}
SLIDER = (20, 275)        # 240 x 30; the thumb's line at y 15
TABLE = (10, 30)          # 260 x 200 view, rows 40 high

DOT = (60, 220, 90)
TAB, TAB_ON = (70, 76, 96), (240, 150, 40)
TRACK, BAR, THUMB = (60, 64, 76), (60, 140, 240), (245, 245, 245)
ROW0 = (20, 200, 120)


def row_colour(i):
    return (20 + 8 * i, 200 - 5 * i, 120)


def tap(frame, touch, point):
    x, y = point
    return ["%d touch-began %d %d %d" % (frame, touch, x, y), "%d touch-ended %d %d %d" % (frame + 1, touch, x, y)]


def drag(frame, touch, points):
    lines = ["%d touch-began %d %d %d" % (frame, touch, points[0][0], points[0][1])]
    for i, (x, y) in enumerate(points[1:]):
        lines.append("%d touch-moved %d %d %d" % (frame + 1 + i, touch, x, y))
    x, y = points[-1]
    lines.append("%d touch-ended %d %d %d" % (frame + len(points), touch, x, y))
    return lines


def centre(pos, w, h):
    return frame_point(pos[0] + w // 2, pos[1] + h // 2)


THUMB_ROW = frame_point(0, SLIDER[1] + 15)[1]
EVENTS = (tap(22, 1, centre(QUALITY["qualityHigh"], 28, 28))
          + tap(25, 2, centre(TABS["guild"], 125, 36))
          # the other row's choice is untouched: frame 27
          + tap(28, 3, centre(TABS["team"], 125, 36))
          # the slider from 25 (x 60) to 75 (x 180): frame 37
          + drag(31, 4, [(ROOT[0] + SLIDER[0] + x, THUMB_ROW) for x in (60, 120, 180)])
          # and on past its end, which holds it at 100 (x 240)
          + drag(39, 5, [(ROOT[0] + SLIDER[0] + x, THUMB_ROW) for x in (180, 300)])
          # the table dragged up by three rows: frame 52 shows rows 3..7 (0-based)
          + drag(43, 6, [(1000, 560), (1000, 520), (1000, 480), (1000, 440)])
          # then twice by 480 (960 > the 880 left): it stops at the last row, frame 63
          + drag(54, 7, [(1000, 580), (1000, 100)]) + drag(58, 8, [(1000, 580), (1000, 100)]))
SAVE = (20, 27, 37, 52, 63)
REPORT = "20,27,37,52,63"


def main():
    host, sample, script_dir, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    game, frames = os.path.join(work, "game"), os.path.join(work, "frames")
    os.makedirs(os.path.join(game, "scripts", "demo"))
    os.makedirs(os.path.join(game, "ui"))
    os.makedirs(frames)
    # The panel's module and document from the sample, under a main of its own.
    shutil.copy(os.path.join(script_dir, "scripts", "main.lua"), os.path.join(game, "scripts", "main.lua"))
    os.symlink(os.path.join(sample, "scripts", "demo", "settings.lua"), os.path.join(game, "scripts", "demo", "settings.lua"))
    os.symlink(os.path.join(sample, "ui", "settings.xml"), os.path.join(game, "ui", "settings.xml"))
    os.symlink(os.path.join(sample, "ui", "settings"), os.path.join(game, "ui", "settings"))
    events = os.path.join(work, "events.txt")
    with open(events, "w") as f:
        f.write("\n".join(EVENTS) + "\n")
    env = dict(os.environ, KILN_SETTINGS_REPORT=REPORT)
    run = subprocess.run([host, "--assets", game, "--external", os.path.join(work, "ext"),
                          "--writable", os.path.join(work, "wr"), "--frames", "65", "--fixed-dt", "0.016",
                          "--font-metrics", "fixed", "--events", events, "--save-frames", frames,
                          "--save-at", ",".join(str(f) for f in SAVE), "--fail-on-lua-error"],
                         capture_output=True, text=True, timeout=300, env=env)
    out = run.stdout + run.stderr
    failures = []
    if run.returncode != 0:
        failures.append("kiln-host exited %d" % run.returncode)

    # What the script sees.
    want = {
        20: "selected qualityMid,world,whisper; volume 25; rows 0,1,2,3,4; clicks 0",
        27: "selected qualityHigh,guild,whisper; volume 25; rows 0,1,2,3,4; clicks 1",
        37: "selected qualityHigh,guild,team; volume 75; rows 0,1,2,3,4; clicks 2",
        52: "selected qualityHigh,guild,team; volume 100; rows 3,4,5,6,7; clicks 2",
        63: "selected qualityHigh,guild,team; volume 100; rows 25,26,27,28,29; clicks 2",
    }
    for f, line in want.items():
        if "settings check: frame %d: %s" % (f, line) not in out:
            failures.append("frame %d: wanted '%s'" % (f, line))
    for line in ("demo: settings: panel built, 30 rows", "demo: settings: qualityHigh chosen",
                 "demo: settings: guild chosen", "demo: settings: team chosen"):
        if line not in out:
            failures.append("missing line: " + line)

    shots = {}
    for f in SAVE:
        path = os.path.join(frames, "frame_%06d.png" % f)
        if not os.path.exists(path):
            failures.append("frame %d not saved" % f)
            continue
        shots[f] = read_png(path)[2]

    def radios(px, f, selected):
        for name, pos in QUALITY.items():
            dots = count(px, frame_box(pos[0] + 4, pos[1] + 4, pos[0] + 24, pos[1] + 24), lambda c: near(c, DOT, 30))
            if (name in selected) != (dots > 100):
                failures.append("frame %d: %s shows %d check-mark pixels" % (f, name, dots))
        for name, pos in TABS.items():
            # The tab's fill beside its title, left of the text.
            box = frame_box(pos[0] + 22, pos[1] + 8, pos[0] + 38, pos[1] + 14)
            on = count(px, box, lambda c: near(c, TAB_ON, 30))
            off = count(px, box, lambda c: near(c, TAB, 30))
            if name in selected and on < 60 or name not in selected and off < 60:
                failures.append("frame %d: tab %s drawn %s (%d selected, %d normal pixels)" % (
                    f, name, "normal" if name in selected else "selected", on, off))

    def slider(px, f, x):
        # The thumb's white centred on x; bar left of it, track right of it.
        left, y = ROOT[0] + SLIDER[0], THUMB_ROW
        white = [c for c in range(left - 20, left + 261) if near(px(c, y), THUMB, 12)]
        if not white or abs((white[0] + white[-1]) / 2 - (left + x)) > 1.5:
            failures.append("frame %d: thumb not centred on x %d (%s)" % (f, left + x, white[:1] + white[-1:]))
        bar = [c for c in range(left - 20, left + 261) if near(px(c, y), BAR, 12)]
        if x > 14 and (not bar or bar[0] != left or abs(bar[-1] - (left + x - 12)) > 2):
            failures.append("frame %d: progress bar spans %s, wanted %d..%d" % (f, bar[:1] + bar[-1:], left, left + x - 12))
        track = [c for c in range(left + x + 12, left + 240) if near(px(c, y), TRACK, 12)]
        if len(track) < max(0, 240 - x - 14):
            failures.append("frame %d: track right of the thumb: %d pixels" % (f, len(track)))

    def table(px, f, first):
        # Rows `first` .. first + 4 down the view; sampled right of the labels.
        for k in range(5):
            i = first + k
            y0 = TABLE[1] + 200 - 40 * (k + 1)
            want = ROW0 if i == 0 else row_colour(i)
            got = count(px, frame_box(TABLE[0] + 200, y0 + 10, TABLE[0] + 240, y0 + 30), lambda c: near(c, want, 3))
            if got < 600:
                failures.append("frame %d: view row %d is not row %d (%d pixels of %s)" % (f, k, i, got, want))
        if first > 0 and count(px, frame_box(TABLE[0], TABLE[1], TABLE[0] + 260, TABLE[1] + 200),
                               lambda c: near(c, ROW0, 3)):
            failures.append("frame %d: row 0 still shows" % f)

    checks = {
        20: lambda px: (radios(px, 20, {"qualityMid", "world", "whisper"}), slider(px, 20, 60), table(px, 20, 0)),
        27: lambda px: radios(px, 27, {"qualityHigh", "guild", "whisper"}),
        37: lambda px: (radios(px, 37, {"qualityHigh", "guild", "team"}), slider(px, 37, 180)),
        52: lambda px: (slider(px, 52, 240), table(px, 52, 3)),
        63: lambda px: table(px, 63, 25),
    }
    for f, check in checks.items():
        if f in shots:
            check(shots[f])
    if failures:
        print("settings frames: failed\n  " + "\n  ".join(failures))
        print(out[-4000:])
        return 1
    print("settings frames: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
