#!/usr/bin/env python3
"""Writes a PNG of four solid quadrants (struct + zlib):
make_quadrants.py OUT.png SIDE. Top-left red, top-right green,
bottom-left blue, bottom-right white."""
import struct
import sys
import zlib

out, side = sys.argv[1], int(sys.argv[2])
half = side // 2
colours = {(0, 0): (255, 0, 0), (1, 0): (0, 255, 0), (0, 1): (0, 0, 255), (1, 1): (255, 255, 255)}
raw = bytearray()
for y in range(side):
    raw.append(0)
    for x in range(side):
        raw += bytes(colours[(x // half, y // half)]) + b'\xff'


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 6, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(bytes(raw))) + chunk(b'IEND', b'')
with open(out, 'wb') as f:
    f.write(png)
