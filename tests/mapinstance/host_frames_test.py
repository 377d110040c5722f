#!/usr/bin/env python3
"""Saved frames of the map alone in kiln-host (real GL on Mesa).

    host_frames_test.py KILN_HOST KILN_TERRAIN SAMPLE_DIR WORK_DIR

Builds a 2400 x 1200 map with kiln-terrain: a plain grey background and a
row of tiles at world y 700 (a picture of type 3 at x 500, an animation of
type 1 at 900, the fountain effect of type 5 at 1300, and the kinds that
draw nothing, 0 at 1700 and 4 at 2100), with the sample's packed sprite and
effect, and above it twenty pictures sharing one packed sprite. tests/mapinstance/host/main.lua walks a magenta role along the row
with the camera on it. In every saved frame: the role at the screen's
centre, each drawn tile's pixels around where its world position falls for
the eye of that frame, every shared picture in view, nothing where types 0
and 4 lie, and plain background far from the tiles; between frames the eye
has moved."""
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
from title_frames_test import read_png  # noqa: E402

WIDTH, HEIGHT, SLICE = 2400, 1200, 256
GREY = (70, 70, 70)
ROW_Y = 700
# (type, resource, world x, half box); y below is the picture's (from the top).
TILES = [(3, "sprites/demo.csprite", 500, 24), (1, "sprites/demo.csprite", 900, 40),
         (5, "demo_fountain", 1300, 40), (0, "sprites/demo.csprite", 1700, 40),
         (4, "sprites/demo.csprite", 2100, 40)]
# Twenty pictures sharing one packed sprite (a red 32 x 32 square) in a 5 x 4
# block above the row.
RED = (220, 30, 30)
SHARED = [(560 + 50 * (i % 5), 780 + 40 * (i // 5)) for i in range(20)]
SAVE_AT = [90, 140, 190]
SCREEN_W, SCREEN_H = 1136, 640


def png(width, height, colour):
    row = b"\0" + bytes(colour + (255,)) * width
    raw = row * height

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def make_assets(terrain_tool, sample, assets):
    shutil.copytree(os.path.join(HERE, "host", "scripts"), os.path.join(assets, "scripts"))
    os.makedirs(os.path.join(assets, "sprites"))
    shutil.copy(os.path.join(sample, "sprites", "demo.csprite"), os.path.join(assets, "sprites"))
    shutil.copytree(os.path.join(sample, "assets"), os.path.join(assets, "assets"))
    maps = os.path.join(assets, "maps")
    os.makedirs(os.path.join(maps, "row"))
    picture = os.path.join(maps, "background.png")
    with open(picture, "wb") as f:
        f.write(png(WIDTH, HEIGHT, GREY))
    py = HEIGHT - ROW_Y
    os.makedirs(os.path.join(maps, "pic"))
    square = os.path.join(maps, "square.png")
    with open(square, "wb") as f:
        f.write(png(32, 32, RED))
    subprocess.run([terrain_tool, "slices", square, os.path.join(maps, "pic"), "--slice", "32"], check=True,
                   capture_output=True)
    os.remove(square)
    lines = ["selector 1", "slice %d" % SLICE, "scene %d %d" % (WIDTH, HEIGHT), "directory \\maps\\row\\",
             "logic 60 30", "fill walk 1"]
    for kind, res, x, half in TILES:
        keyword = "particle" if kind == 5 else "sprite"
        scale = 2 if kind == 1 else 1
        lines.append("%s %d %s 33 %d %d %d %d %d %d 0 %d %d 0" %
                     (keyword, kind, res, x, py, x - half, py - half, x + half, py + half, scale, scale))
    for x, y in SHARED:
        py = HEIGHT - y
        lines.append("sprite 3 maps/pic/0101.csprite 33 %d %d %d %d %d %d 0 1 1 0" % (x, py, x - 16, py - 16, x + 16, py + 16))
    desc = os.path.join(maps, "row.desc")
    with open(desc, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run([terrain_tool, "slices", picture, os.path.join(maps, "row"), "--slice", str(SLICE)],
                   check=True, capture_output=True)
    subprocess.run([terrain_tool, "build", desc, os.path.join(maps, "row.terrain")], check=True,
                   capture_output=True)
    os.remove(picture)
    os.remove(desc)


def main():
    host, terrain_tool, sample, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    assets, frames = os.path.join(work, "assets"), os.path.join(work, "frames")
    make_assets(terrain_tool, sample, assets)
    os.makedirs(frames)
    run = subprocess.run([host, "--assets", assets, "--external", os.path.join(work, "ext"),
                          "--writable", os.path.join(work, "wr"), "--frames", str(max(SAVE_AT) + 2),
                          "--fixed-dt", "0.016", "--particle-seed", "3", "--save-frames", frames,
                          "--save-at", ",".join(map(str, SAVE_AT)), "--fail-on-lua-error"],
                         capture_output=True, text=True, timeout=120)
    failures = []
    if run.returncode != 0:
        failures.append("kiln-host exited %d: %s" % (run.returncode, run.stderr[-400:]))
    if "map frames: loaded true" not in run.stdout:
        failures.append("the map did not load")
    eyes = {int(m.group(1)): (float(m.group(2)), float(m.group(3)))
            for m in re.finditer(r"map frames: frame (\d+) eye ([-\d.]+) ([-\d.]+)", run.stdout)}

    def near(c, ref, tol):
        return all(abs(a - b) <= tol for a, b in zip(c, ref))

    def drawn(px, x0, y0, x1, y1):
        """Pixels in the box (frame pixels, top-left origin) unlike the background."""
        n = 0
        for y in range(max(0, y0), min(SCREEN_H, y1)):
            for x in range(max(0, x0), min(SCREEN_W, x1)):
                if not near(px(x, y), GREY, 12):
                    n += 1
        return n

    seen_eyes, all_shared = [], False
    for frame in SAVE_AT:
        path = os.path.join(frames, "frame_%06d.png" % frame)
        if frame not in eyes or not os.path.exists(path):
            failures.append("frame %d missing" % frame)
            continue
        w, h, px = read_png(path)
        ex, ey = eyes[frame]
        seen_eyes.append(ex)

        def screen(wx, wy):
            return int(round(wx - ex + w / 2)), int(round(h / 2 - (wy - ey)))

        # The role (20 x 40, magenta) sits at the centre whatever the eye.
        cx, cy = w // 2, h // 2
        if not all(near(px(x, y), (255, 0, 255), 30) for x in (cx - 6, cx, cx + 6) for y in (cy - 12, cy, cy + 12)):
            failures.append("frame %d: the role is not at the screen's centre" % frame)
        for kind, res, x, half in TILES:
            sx, sy = screen(x, ROW_Y)
            if not (0 <= sx < w if kind not in (0, 4) else -100 <= sx <= w + 100):
                continue  # out of this frame
            reach = 70 if kind != 5 else 110
            n = drawn(px, sx - reach, sy - reach, sx + reach, sy + reach)
            if kind in (0, 4):
                if n:
                    failures.append("frame %d: type %d at %d drew %d pixels" % (frame, kind, sx, n))
            elif n < 60:
                failures.append("frame %d: type %d expected near (%d, %d), %d pixels" % (frame, kind, sx, sy, n))
        # Each shared picture covers its box: its centre is red.
        shown = 0
        for x, y in SHARED:
            sx, sy = screen(x, y)
            if 0 <= sx < w and 0 <= sy < h:
                if near(px(sx, sy), RED, 30):
                    shown += 1
                else:
                    failures.append("frame %d: the shared picture at (%d, %d) is missing" % (frame, sx, sy))
        all_shared = all_shared or shown == len(SHARED)
        # Bare ground below the row and away from the role is background.
        ground = drawn(px, 0, h // 2 + 120, w, h)
        if ground:
            failures.append("frame %d: %d stray pixels on bare ground" % (frame, ground))
    if not all_shared:
        failures.append("no frame shows all %d shared pictures" % len(SHARED))
    if len(seen_eyes) == len(SAVE_AT) and not all(b - a > 200 for a, b in zip(seen_eyes, seen_eyes[1:])):
        failures.append("the camera did not follow the role: eyes %s" % seen_eyes)
    print("map frames: " + ("ok" if not failures else "failed: " + "; ".join(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
