#!/usr/bin/env python3
"""Draws the sample game's sprite frames and packs them with kiln-sprite.

    samples/demo-art/make_demo_sprites.py path/to/kiln-sprite

writes the frame pictures and demo.json into a temporary directory, packs
samples/demo/sprites/demo.csprite and the art-font digits
samples/demo/sprites/digits.csprite from them and writes
samples/demo/sprites/stripes.png (the polygon view's picture)."""
import math
import os
import subprocess
import sys
import tempfile

from pngfile import png

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "demo", "sprites")


def spinner(step, steps=8, size=48):
    """An orange disc with a dark wedge and a white dot turned by step / steps of a turn."""
    c = (size - 1) / 2
    turn = 2 * math.pi * step / steps

    def pixel(x, y):
        dx, dy = x - c, c - y
        r = math.hypot(dx, dy)
        if r > 21:
            return (0, 0, 0, 0)
        angle = (math.atan2(dy, dx) - turn) % (2 * math.pi)
        if r > 18:
            return (120, 50, 10, 255)
        if math.hypot(dx - 12 * math.cos(turn), dy - 12 * math.sin(turn)) < 4:
            return (255, 255, 255, 255)
        if angle < math.pi / 4:
            return (150, 60, 20, 255)
        return (250, 150, 40, 255)

    return png(size, size, pixel)


def pulse(step, size=48):
    """A teal disc that grows, with a lighter rim."""
    radius = 8 + 3 * step
    c = (size - 1) / 2

    def pixel(x, y):
        r = math.hypot(x - c, y - c)
        if r > radius:
            return (0, 0, 0, 0)
        if r > radius - 3:
            return (160, 240, 230, 255)
        return (30, 170, 160, 255)

    return png(size, size, pixel)


def badge(size=64):
    """A purple tile with a yellow border and a white stripe."""
    def pixel(x, y):
        if min(x, y, size - 1 - x, size - 1 - y) < 5:
            return (240, 200, 60, 255)
        if abs(x - y) < 6:
            return (250, 250, 250, 255)
        return (110, 60, 170, 255)

    return png(size, size, pixel)


# Seven segments: a, b, c, d, e, f, g (top, upper right, lower right,
# bottom, lower left, upper left, middle) lit per digit.
SEGMENTS = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"]


def digit(d, colour, edge, width=14, height=22):
    """A seven-segment digit in `colour` with a darker `edge`, on transparency."""
    lit = SEGMENTS[d]
    mid = height // 2

    def segment_at(x, y):
        horizontal = 3 <= x < width - 3
        if horizontal and y < 3:
            return "a"
        if horizontal and mid - 1 <= y <= mid + 1:
            return "g"
        if horizontal and y >= height - 3:
            return "d"
        if x >= width - 3 and 2 <= y <= mid:
            return "b"
        if x >= width - 3 and mid <= y < height - 2:
            return "c"
        if x < 3 and 2 <= y <= mid:
            return "f"
        if x < 3 and mid <= y < height - 2:
            return "e"
        return None

    def pixel(x, y):
        seg = segment_at(x, y)
        if seg is None or seg not in lit:
            return (0, 0, 0, 0)
        inner = segment_at(x - 1, y) == seg and segment_at(x + 1, y) == seg or \
            segment_at(x, y - 1) == seg and segment_at(x, y + 1) == seg
        return colour if inner else edge

    return png(width, height, pixel)


def stripes(size=64):
    """Diagonal stripes for the polygon view."""
    colours = [(230, 70, 60, 255), (250, 240, 220, 255), (70, 120, 235, 255)]
    return png(size, size, lambda x, y: colours[((x + y) // 8) % 3])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    kiln_sprite = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        def put(name, data):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)

        for i in range(8):
            put(f"spin_{i}.png", spinner(i))
        for i in range(5):
            put(f"pulse_{i}.png", pulse(i))
        put("badge.png", badge())
        description = """{
  "images": "png",
  "padding": 1,
  "animations": [
    { "name": "spin", "twin": "spin_back", "loop": 0, "delay": 80,
      "frames": [ %s ] },
    { "name": "pulse", "loop": 2, "delay": 120,
      "frames": [ "pulse_0.png", "pulse_1.png", { "image": "pulse_2.png", "delay": 360 }, "pulse_3.png", "pulse_4.png" ] },
    { "name": "badge", "loop": 0, "delay": 1000, "frames": [ "badge.png" ] }
  ]
}
""" % ", ".join(f'"spin_{i}.png"' for i in range(8))
        put("demo.json", description.encode())
        subprocess.run([kiln_sprite, "pack", os.path.join(work, "demo.json"), os.path.join(OUT, "demo.csprite")],
                       check=True)
        # The art-font sheet: score digits "s0".."s9" and damage digits
        # "d0".."d9" for LabelArtFont (demo/artfont.lua).
        frames = []
        for d in range(10):
            put(f"score_{d}.png", digit(d, (255, 230, 120, 255), (170, 120, 30, 255)))
            put(f"damage_{d}.png", digit(d, (255, 80, 60, 255), (120, 20, 10, 255)))
            frames.append('{ "name": "s%d", "frames": [ "score_%d.png" ] }' % (d, d))
            frames.append('{ "name": "d%d", "frames": [ "damage_%d.png" ] }' % (d, d))
        put("digits.json", ('{ "images": "png", "padding": 1, "animations": [ %s ] }' % ", ".join(frames)).encode())
        subprocess.run([kiln_sprite, "pack", os.path.join(work, "digits.json"), os.path.join(OUT, "digits.csprite")],
                       check=True)
    with open(os.path.join(OUT, "stripes.png"), "wb") as f:
        f.write(stripes())


if __name__ == "__main__":
    main()
