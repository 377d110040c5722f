#!/usr/bin/env python3
"""Draws the sample game's sprite frames and packs them with kiln-sprite.

    samples/demo-art/make_demo_sprites.py path/to/kiln-sprite

writes the frame pictures and demo.json into a temporary directory, packs
samples/demo/sprites/demo.csprite from them and writes
samples/demo/sprites/stripes.png (the polygon view's picture)."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "demo", "sprites")


def png(width, height, pixel):
    """An RGBA PNG; pixel(x, y) gives (r, g, b, a), y from the top."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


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
    with open(os.path.join(OUT, "stripes.png"), "wb") as f:
        f.write(stripes())


if __name__ == "__main__":
    main()
