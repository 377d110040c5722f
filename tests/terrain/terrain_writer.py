#!/usr/bin/env python3
"""An independent writer of terrain files (struct + zlib), and the call
lines a loader must make for each file. Usage: terrain_writer.py OUTDIR

Writes, per case, NAME.terrain, NAME.expected (the calls, one per line, in
the text form of the tests' recorder) and, for some, NAME.block; and
cases.txt listing the names.
"""
import hashlib
import math
import os
import struct
import sys
import zlib

LOGIC_W, LOGIC_H = 60, 30


def sstr(text):
    b = text.encode()
    return struct.pack('<I', len(b)) + b


def fixed(text, width):
    b = text.encode()
    assert len(b) < width
    return b + b'\0' * (width - len(b))


def planes_for(width, height, seed):
    cols = -(-width // LOGIC_W)
    rows = -(-height // LOGIC_H)
    data = bytes((seed + i * 7 + (i >> 5)) & 0xFF for i in range(3 * cols * rows))
    return cols, rows, data


def stream_body(c):
    out = struct.pack('<i', c['slice']) + sstr(c['dir'])
    out += struct.pack('<iiiIiIiiIi', c['height'], c['width'], 7, 8, c['skip'], 9, len(c['sprites']),
                       len(c['particles']), 10, 11) + sstr('reserved')
    out += struct.pack('<ii', c['mini'][0], c['mini'][1]) + sstr(c['mini'][2])
    bg = c['bg']
    out += sstr(bg[0]) + struct.pack('<iifiiii', *bg[1])
    out += bytes(range(16)) * c['skip']
    for t in c['sprites'] + c['particles']:
        out += struct.pack('<i', t['type']) + sstr(t['res'])
        out += struct.pack('<Iiiiiiiiffi', t['layer'], t['x'], t['y'], t['l'], t['t'], t['r'], t['b'], t['rot'],
                           t['sx'], t['sy'], t['show'])
    return out + c['planes'][2]


def fixed_body(c):
    bg = c['bg']
    head = struct.pack('<iiiiiii', c['slice'], c['height'], c['width'], 0, len(c['sprites']), len(c['particles']), 0)
    head += fixed(c['dir'], 128)
    head += struct.pack('<ii', c['mini'][0], c['mini'][1]) + fixed(c['mini'][2], 128)
    head += struct.pack('<iifiiii', *bg[1]) + fixed(bg[0], 128)
    assert len(head) == 448
    out = head
    for t in c['sprites'] + c['particles']:
        rec = struct.pack('<iIiiiiiiiffi', t['type'], t['layer'], t['x'], t['y'], t['l'], t['t'], t['r'], t['b'],
                          t['rot'], t['sx'], t['sy'], t['show']) + fixed(t['res'], 64)
        assert len(rec) == 112
        out += rec
    return out + c['planes'][2]


def terrain_file(c):
    if c['selector'] != 0 and c['selector'] <= 11:
        body = stream_body(c)
        return struct.pack('<iiI', 0x4D524554, c['selector'], len(body)) + zlib.compress(body)
    return struct.pack('<iiI', 0x4D524554, c['selector'], 0) + fixed_body(c)


def f4(v):
    v = 0.0 if abs(v) < 5e-5 else v
    return '%.4f' % v


def expected(c, block=None):
    h = c['height']
    d = c['dir'].replace('\\', '/')
    if d.startswith('/'):
        d = d[1:]
    lines = ['GetLogicTileWidth', 'GetLogicTileHeight',
             'SetSceneInfo %d %d %d' % (c['width'], h, c['slice'])]
    if c['mini'][2]:
        lines.append('SetMiniMapInfo %d %d %s' % (c['mini'][1], c['mini'][0], c['mini'][2]))
    bg = c['bg']
    if bg[0]:
        n = bg[1]
        lines.append('SetBackGroundInfo %s %d %d %s %d %d %d %d' % (bg[0], n[0], n[1], f4(n[2]), n[3], n[4], n[5], n[6]))
    cols = -(-c['width'] // c['slice'])
    rows = -(-h // c['slice'])
    lines.append("LoadTerrainData %d %d %d 0.0000 0.0000 1 '' '%s'" % (cols, rows, c['slice'], d))
    for kind, tiles in (('sprite', c['sprites']), ('partical', c['particles'])):
        for i, t in enumerate(tiles, 1):
            name = 'ter_%s_%d' % (kind, i)
            lines.append("CreateTile %d %s '%s'" % (t['type'], name, t['res']))
            lines.append('SetTileOutLayer %s %d' % (name, t['layer']))
            if kind == 'sprite':
                box = (t['l'], h - t['b'], 0, t['r'], h - t['t'], 0)
            else:
                box = (t['l'], t['t'], 0, t['r'], t['b'], 0)
            lines.append('SetTileBox %s %s' % (name, ' '.join(f4(v) for v in box)))
            lines.append('SetTilePosition %s %s %s %s' % (name, f4(t['x']), f4(h - t['y']), f4(0)))
            lines.append('SetTileScale %s %s %s' % (name, f4(t['sx']), f4(t['sy'])))
            a = math.radians(t['rot'])
            lines.append('SetTileOrient %s %s %s %s %s' % (name, f4(0), f4(0), f4(math.sin(a / 2)), f4(math.cos(a / 2))))
            if kind == 'partical':
                lines.append('SetTileShowLevel %s %d' % (name, t['show']))
            lines.append('UpdateObject %s' % name)
    zc, zr, data = c['planes']
    lines.append('CreateZoneInfo %d %d %s' % (zc, zr, hashlib.md5(data).hexdigest()))
    if block is not None:
        lines.append('CreateZoneInfo %d %d %s' % (zc, zr, hashlib.md5(block).hexdigest()))
    return lines


def tile(kind, i, **kw):
    t = dict(type=1 if kind == 's' else 5, res='art/tree%d.csprite' % i if kind == 's' else 'fx/fire%d.xml' % i,
             layer=30 + i, x=100 * i, y=50 + i, l=10, t=100, r=40, b=200, rot=90 if i == 1 else 30,
             sx=1.0, sy=2.5 if i == 1 else 0.75, show=3 + i)
    t.update(kw)
    return t


def case(selector, width=1025, height=1000, sprites=2, particles=1, mini=True, bg=True, skip=2, seed=1,
         directory='\\maps\\m1\\'):
    c = dict(selector=selector, slice=256, width=width, height=height, dir=directory, skip=skip,
             mini=(80, 100, 'maps/m1/mini.png' if mini else ''),
             bg=('maps/m1/bg.jpg' if bg else '', (1, 2, 0.5, 3, 4, 5, 6)),
             sprites=[tile('s', i) for i in range(1, sprites + 1)],
             particles=[tile('p', i) for i in range(1, particles + 1)])
    c['planes'] = planes_for(width, height, seed)
    return c


def tool_case(selector):
    c = case(selector, width=300, height=120, sprites=1, particles=1, skip=0, directory='\\maps\\tool\\')
    c['slice'] = 128
    cols, rows = 5, 4
    walk = [[(x + y) % 3 for x in range(cols)] for y in range(rows)]
    jump = [[9 if x == y else 0 for x in range(cols)] for y in range(rows)]
    data = bytearray(3 * cols * rows)
    for y in range(rows):
        for x in range(cols):
            data[x * rows + y] = walk[y][x]
            data[cols * rows + x * rows + y] = jump[y][x]
            data[2 * cols * rows + x * rows + y] = 7
    c['planes'] = (cols, rows, bytes(data))
    lines = ['# written by terrain_writer.py', 'selector %d' % selector, 'slice 128', 'scene 300 120',
             'directory %s' % c['dir'], 'minimap %d %d %s' % (c['mini'][1], c['mini'][0], c['mini'][2]),
             'background %s %s' % (c['bg'][0], ' '.join(repr(v) for v in c['bg'][1]))]
    for kind, tiles in (('sprite', c['sprites']), ('particle', c['particles'])):
        for t in tiles:
            lines.append('%s %d %s %d %d %d %d %d %d %d %d %r %r %d' % (
                kind, t['type'], t['res'], t['layer'], t['x'], t['y'], t['l'], t['t'], t['r'], t['b'], t['rot'],
                t['sx'], t['sy'], t['show']))
    lines.append('plane walk')
    lines += [''.join(str(v) for v in row) for row in walk]
    lines.append('plane jump')
    lines += [''.join(str(v) for v in row) for row in jump]
    lines.append('fill air 7')
    return c, '\n'.join(lines) + '\n'


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cases = {
        'sel0': case(0),
        'sel12': case(12, mini=False),
        'sel1000': case(1000, bg=False, particles=0),
        'sel1': case(1, skip=0),
        'sel11': case(11, width=1024, sprites=0, mini=False, bg=False),
        'selm1': case(-1, height=999, seed=5, directory='/maps/m2/'),
    }
    for name, c in cases.items():
        with open(os.path.join(out, name + '.terrain'), 'wb') as f:
            f.write(terrain_file(c))
        block = None
        if name in ('sel0', 'sel1'):
            block = bytes((i * 13 + 1) & 0xFF for i in range(len(c['planes'][2])))
            with open(os.path.join(out, name + '.block'), 'wb') as f:
                f.write(block)
        with open(os.path.join(out, name + '.expected'), 'w') as f:
            f.write('\n'.join(expected(c)) + '\n')
        if block is not None:
            with open(os.path.join(out, name + '.expected_block'), 'w') as f:
                f.write('\n'.join(expected(c, block)) + '\n')
    for selector in (0, 1):
        c, desc = tool_case(selector)
        name = 'tool%d' % selector
        with open(os.path.join(out, name + '.terrain'), 'wb') as f:
            f.write(terrain_file(c))
        with open(os.path.join(out, name + '.desc'), 'w') as f:
            f.write(desc)
        with open(os.path.join(out, name + '.expected'), 'w') as f:
            f.write('\n'.join(expected(c)) + '\n')
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        f.write('\n'.join(cases) + '\n')


if __name__ == '__main__':
    main()
