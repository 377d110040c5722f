#!/usr/bin/env python3
"""Draws the sample game's map and builds it with kiln-terrain.

    samples/demo-art/make_demo_map.py path/to/kiln-terrain

writes the background picture and the map description into a temporary
directory, cuts samples/demo/maps/demo/RRCC.csprite slices (256 pixels, rows
from the bottom) and builds samples/demo/maps/demo.terrain (the compressed
layout) with its walk, jump and water planes: grass is walkable, the river
is water and blocked, the road across it is a jump cell at the bank."""
import os
import subprocess
import sys
import tempfile

from pngfile import png

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "demo", "maps")
WIDTH, HEIGHT, SLICE = 2048, 1280, 256
LOGIC_W, LOGIC_H = 60, 30


def river(x):
    """The river's top edge (picture y) at column x; it is 90 pixels wide."""
    return 560 + (x * 3) // 40


def on_road(x, y):
    return 960 <= x < 1020


def background(x, y):
    top = river(x)
    if on_road(x, y):
        return (150, 120, 80, 255)
    if top <= y < top + 90:
        return (40, 90, 200, 255) if (x + y) % 16 else (90, 140, 230, 255)
    shade = 20 if ((x // 32) + (y // 32)) % 2 else 0
    return (60 + shade, 150 + shade, 60, 255)


def planes():
    cols, rows = -(-WIDTH // LOGIC_W), -(-HEIGHT // LOGIC_H)
    walk, jump, air = [], [], []
    for gy in range(rows):
        w, j, a = "", "", ""
        for gx in range(cols):
            x, y = gx * LOGIC_W + LOGIC_W // 2, gy * LOGIC_H + LOGIC_H // 2
            top = river(x)
            water = top <= y < top + 90 and not on_road(x, y)
            bank = on_road(x, y) and top - LOGIC_H <= y < top + 90 + LOGIC_H
            w += "0" if water else "1"
            j += "9" if bank else "0"
            a += "8" if water else "0"
        walk.append(w)
        jump.append(j)
        air.append(a)
    return walk, jump, air


def description():
    walk, jump, air = planes()
    lines = ["# the sample game's map (made by make_demo_map.py)",
             "selector 1", "slice %d" % SLICE, "scene %d %d" % (WIDTH, HEIGHT),
             "directory \\maps\\demo\\", "logic %d %d" % (LOGIC_W, LOGIC_H),
             "background maps/demo/background.png 0 0 1.0 0 0 0 0"]
    # Tiles of every drawn kind in world-camera groups (31 is a UI group):
    # pictures from the sample's packed sprite (3, group 33), its animations
    # played frame after frame (1, group 34) and the fountain effect (5,
    # group 35). Coordinates are picture pixels, y from the top; at the start
    # the screen shows x 0..1136, y 640..1280, and the sample's title sits
    # over x 632..784, y 990..1230 of it (kept clear for the title's frame
    # checks).
    for x, y in [(240, 980), (360, 1190), (1150, 900), (1500, 300), (1860, 420), (1250, 1120)]:
        lines.append("sprite 3 sprites/demo.csprite 33 %d %d %d %d %d %d 0 1 1 0" % (x, y, x - 24, y - 48, x + 24, y))
    for x, y in [(420, 900), (780, 760), (1400, 1150), (1700, 260), (1150, 330)]:
        lines.append("sprite 1 sprites/demo.csprite 34 %d %d %d %d %d %d 0 2 2 0" % (x, y, x - 40, y - 40, x + 40, y + 40))
    for x, y in [(300, 1150), (1120, 560), (1600, 420)]:
        lines.append("particle 5 demo_fountain 35 %d %d %d %d %d %d 0 1 1 2" % (x, y, x - 40, y - 40, x + 40, y + 40))
    for name, grid in (("walk", walk), ("jump", jump), ("air", air)):
        lines.append("plane " + name)
        lines += grid
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    os.makedirs(os.path.join(OUT, "demo"), exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, "background.png")
        with open(picture, "wb") as f:
            f.write(png(WIDTH, HEIGHT, background))
        desc = os.path.join(work, "demo.desc")
        with open(desc, "w") as f:
            f.write(description())
        subprocess.run([tool, "slices", picture, os.path.join(OUT, "demo"), "--slice", str(SLICE)], check=True)
        subprocess.run([tool, "build", desc, os.path.join(OUT, "demo.terrain")], check=True)


if __name__ == "__main__":
    main()
