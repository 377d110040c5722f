#!/usr/bin/env python3
"""Draws the art-font test frames as solid blocks of known colours and sizes,
writes the kiln-sprite descriptions of three sheets made from them, and the
label layouts the tests expect (computed here, independently of the label).

Usage: make_artfont_sheets.py OUT_DIR
Writes OUT_DIR/frames/*.png, OUT_DIR/{artfont,artfont_alpha,artfont_premul,artfont_wide}.json
and OUT_DIR/expect.json. Standard library only.
"""
import json
import os
import struct
import sys
import zlib

# name: (width, height, colour of the upper half, colour of the lower half,
#        offset, rotated). Colours are exact in 4 bits per channel, so a
#        sheet reduced to 16 bits keeps them.
RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
YELLOW, WHITE, CYAN, ORANGE = (255, 255, 0), (255, 255, 255), (0, 255, 255), (255, 136, 0)
BLOCKS = {
    "p0": (10, 20, RED, RED, (0, 0), False),
    "p1": (10, 20, GREEN, GREEN, (0, 0), False),
    "p2": (10, 30, BLUE, BLUE, (0, 0), False),
    "off": (12, 16, YELLOW, YELLOW, (3, -2), False),
    "rot": (8, 14, WHITE, CYAN, (0, 0), True),
    # Too tall to share an image with the rest at the atlas limit below.
    "big": (40, 40, ORANGE, ORANGE, (0, 0), False),
    # The rotated block's picture again, stored upright: a second placement.
    "rotup": (8, 14, WHITE, CYAN, (0, 0), False),
}
# Animations whose picture is another block's file.
IMAGE = {"rotup": "rot"}
MAX_ATLAS = 48
# Another sheet with the same names in other sizes (a switch of sheet).
WIDE = {"p0": (16, 12, RED, RED), "p1": (16, 12, GREEN, GREEN), "p2": (16, 12, BLUE, BLUE)}


def png(width, height, rows):
    """An 8-bit RGBA PNG from rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def block_rows(width, height, upper, lower):
    return [[(upper if y < height // 2 else lower) + (255,) for _ in range(width)] for y in range(height)]


def description(extra):
    animations = []
    for name, (w, h, up, low, offset, rotated) in BLOCKS.items():
        frame = {"image": "frames/%s.png" % IMAGE.get(name, name), "offset": list(offset)}
        if rotated:
            frame["rotated"] = True
        animations.append({"name": name, "delay": 100, "frames": [frame]})
    desc = {"images": "png", "maxAtlasSize": MAX_ATLAS, "padding": 1, "animations": animations}
    desc.update(extra)
    return desc


def layout(names, space):
    """The label's row: (content size, quads) for the names found."""
    found = [n for n in names if n in BLOCKS]
    width = sum(BLOCKS[n][0] + space for n in found)
    height = max([BLOCKS[n][1] for n in found] or [0])
    quads, x = [], 0.0
    for n in found:
        w, h, up, low, (ox, oy), rotated = BLOCKS[n]
        left = x + ox
        bottom = oy + (height - h) * 0.5
        quads.append({"name": n, "left": left, "right": left + w, "bottom": bottom, "top": bottom + h})
        x += w + space
    return [width, height], quads


CASES = [
    # The text 120 with the prefix p: p1, p2, p0 side by side; the 20-high
    # pictures sit 5 above the bottom of the 30-high row.
    {"case": "text 120 prefix p", "text": "120", "prefix": "p", "space": 0, "names": ["p1", "p2", "p0"]},
    {"case": "a missing name is skipped", "names": ["p1", "nope", "p0"], "space": 0},
    {"case": "space 2 follows every picture", "text": "120", "prefix": "p", "space": 2, "names": ["p1", "p2", "p0"]},
    {"case": "offset, rotated and second image", "names": ["off", "rot", "big"], "space": 0},
    {"case": "one picture rotated and upright", "names": ["rotup", "rot"], "space": 1},
    {"case": "nothing found", "names": ["x", "y"], "space": 0},
]


def main():
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "frames"), exist_ok=True)
    for name, (w, h, up, low, offset, rotated) in BLOCKS.items():
        if name in IMAGE:
            continue
        with open(os.path.join(out, "frames", name + ".png"), "wb") as f:
            f.write(png(w, h, block_rows(w, h, up, low)))
    for name, (w, h, up, low) in WIDE.items():
        with open(os.path.join(out, "frames", "wide_" + name + ".png"), "wb") as f:
            f.write(png(w, h, block_rows(w, h, up, low)))
    wide = {"images": "png", "animations": [{"name": n, "frames": ["frames/wide_%s.png" % n]} for n in WIDE]}
    with open(os.path.join(out, "artfont_wide.json"), "w") as f:
        json.dump(wide, f, indent=1)
    sheets = {
        "artfont": {},
        "artfont_alpha": {"separateAlpha": True},
        "artfont_premul": {"premultipliedAlpha": True},
    }
    for sheet, extra in sheets.items():
        with open(os.path.join(out, sheet + ".json"), "w") as f:
            json.dump(description(extra), f, indent=1)
    cases = []
    for case in CASES:
        size, quads = layout(case["names"], case["space"])
        entry = dict(case)
        entry["size"] = size
        entry["quads"] = quads
        cases.append(entry)
    blocks = {n: {"width": b[0], "height": b[1], "upper": list(b[2]), "lower": list(b[3]), "rotated": b[5]}
              for n, b in BLOCKS.items()}
    wide_blocks = {n: {"width": b[0], "height": b[1]} for n, b in WIDE.items()}
    with open(os.path.join(out, "expect.json"), "w") as f:
        json.dump({"blocks": blocks, "wide": wide_blocks, "cases": cases}, f, indent=1)


if __name__ == "__main__":
    main()
