#!/usr/bin/env python3
"""Draws the pictures of the sample's settings panel (ui/settings.xml).

    samples/demo-art/make_settings_art.py

writes samples/demo/ui/settings/*.png: the panel backdrop, the radio box and
its check dot, the channel tabs (normal and selected), the slider's track,
bar and thumb, and the first table row's strip. Flat colours, so the saved
frame checks can look for them."""
import os

from pngfile import png

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "demo", "ui", "settings")

# The colours the frame checks know (tests/ui/settings_frames_test.py).
PANEL = (28, 32, 44, 255)
BOX_RING, BOX_INSIDE = (200, 200, 210, 255), (50, 54, 66, 255)
DOT = (60, 220, 90, 255)
TAB, TAB_EDGE = (70, 76, 96, 255), (110, 118, 140, 255)
TAB_ON, TAB_ON_EDGE = (240, 150, 40, 255), (255, 200, 120, 255)
TRACK, BAR = (60, 64, 76, 255), (60, 140, 240, 255)
THUMB, THUMB_EDGE = (245, 245, 245, 255), (150, 150, 160, 255)
ROW0 = (20, 200, 120, 255)
CLEAR = (0, 0, 0, 0)


def framed(size, fill, edge, border=2):
    return lambda x, y: edge if min(x, y, size - 1 - x, size - 1 - y) < border else fill


def disc(size, fill, edge=None, rim=2):
    c = (size - 1) / 2

    def pixel(x, y):
        r = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if r > size / 2 - 0.5:
            return CLEAR
        return edge if edge and r > size / 2 - 0.5 - rim else fill

    return pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    pictures = {
        "panel.png": (16, 16, lambda x, y: PANEL),
        "box.png": (28, 28, framed(28, BOX_INSIDE, BOX_RING, 3)),
        "dot.png": (16, 16, disc(16, DOT)),
        "tab.png": (16, 16, framed(16, TAB, TAB_EDGE)),
        "tab_on.png": (16, 16, framed(16, TAB_ON, TAB_ON_EDGE)),
        "track.png": (240, 10, lambda x, y: TRACK),
        "bar.png": (240, 10, lambda x, y: BAR),
        "thumb.png": (24, 24, disc(24, THUMB, THUMB_EDGE)),
        "row0.png": (16, 16, lambda x, y: ROW0),
    }
    for name, (w, h, pixel) in pictures.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(png(w, h, pixel))


if __name__ == "__main__":
    main()
