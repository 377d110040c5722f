#!/usr/bin/env python3
"""The sample's title screen on saved frames: the normal background before the
press and the highlighted one during it, the caption's pixels inside its box
only, the hidden panel's text absent, and the touch lines the script prints.

usage: title_frames_test.py KILN_HOST SAMPLE_DIR EVENTS WORK_DIR"""
import os
import shutil
import struct
import subprocess
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height, ctype = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype in (2, 6), (depth, ctype)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 4 if ctype == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])


def count(px, box, test):
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(px(x, y)))


def near(c, want, tol=40):
    return all(abs(a - b) <= tol for a, b in zip(c, want))


def main():
    host, sample, events, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    frames = os.path.join(work, "frames")
    os.makedirs(frames)
    run = subprocess.run([host, "--assets", sample, "--external", os.path.join(work, "ext"),
                          "--writable", os.path.join(work, "wr"), "--frames", "50", "--fixed-dt", "0.016",
                          "--font-metrics", "fixed", "--events", events, "--save-frames", frames,
                          "--save-at", "29,32", "--fail-on-lua-error"],
                         capture_output=True, text=True, timeout=120)
    out = run.stdout + run.stderr
    failures = []
    if run.returncode != 0:
        failures.append("kiln-host exited %d" % run.returncode)
    for line in ("demo: title: caption 'KILN'", "demo: title: play pressed", "demo: title: play released inside"):
        if line not in out:
            failures.append("missing line: " + line)
    if out.count("demo: title: play pressed") != 1:
        failures.append("the tap outside must not press the button")
    _, _, before = read_png(os.path.join(frames, "frame_000029.png"))
    _, _, during = read_png(os.path.join(frames, "frame_000032.png"))
    button = (632, 536, 784, 584)   # the button's background, around the title
    stripe_red, spin_orange = (230, 70, 60), (245, 140, 40)
    if count(before, button, lambda c: near(c, stripe_red, 12)) < 200:
        failures.append("before the press: the normal (striped) background is not there")
    if count(during, button, lambda c: near(c, stripe_red, 12)) > 20:
        failures.append("during the press: the normal background still shows")
    if count(during, button, lambda c: near(c, spin_orange)) < 200:
        failures.append("during the press: the highlighted background is not there")
    # The caption "KILN" at 32 on fixed metrics: 64 x 32 around (708, 470), in FFD040.
    caption, ring = (676, 454, 740, 486), (640, 430, 780, 510)
    yellow = lambda c: near(c, (255, 208, 64), 24)
    inside = count(before, caption, yellow)
    everywhere = count(before, ring, yellow)
    if inside < 300:
        failures.append("caption pixels missing (%d)" % inside)
    if everywhere != inside:
        failures.append("caption pixels outside its box: %d" % (everywhere - inside))
    # The hidden panel's "HIDDEN" (120 wide at 40) would put white beside "Play" (48 wide at 24).
    white = lambda c: c == (255, 255, 255)
    if count(before, (688, 550, 728, 570), white) == 0:
        failures.append("the button's title is not drawn")
    side = count(before, (648, 542, 680, 578), white) + count(before, (736, 542, 768, 578), white)
    if side:
        failures.append("hidden panel text drawn (%d white pixels beside the title)" % side)
    # The logo sprite keeps its own colours (the orange spin picture).
    if count(before, (670, 350, 746, 426), lambda c: near(c, spin_orange)) < 300:
        failures.append("the logo sprite is missing")
    if failures:
        print("title frames: failed\n  " + "\n  ".join(failures))
        print(out[-3000:])
        return 1
    print("title frames: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
