#!/usr/bin/env python3
"""Models on screen through kiln-host on Mesa, checked pixel by pixel.

    model_pixels_test.py KILN_HOST KILN_MESH KILN_SPRITE WORKDIR

Builds a game directory: meshes and skeletons written by kiln-mesh from JSON,
one texture packed by kiln-sprite, the others plain PNGs, and a script that
places ModelPreview nodes over a known backdrop. Runs the host, reads the
saved frame and checks the blend rules (alpha, additive, blend colour, UV
offset with repeat and clamp, vertex colour) and a skinned grid of 65 536
vertices against a skinning reference computed here from the key values."""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import zlib

W, H = 1136, 640
BACKDROP = (0, 0, 200)  # a quad over the upper part of the frame
CLEAR = (0, 0, 0)  # the director's clear colour, below it
SCALE = 100
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL: " + what)


# ---------------------------------------------------------------- PNG

def write_png(path, w, h, pixel):
    """pixel(x, y) -> (r, g, b, a), y from the top row."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as fh:
        fh.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                 + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_png(path):
    data = open(path, "rb").read()
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 6, "RGBA8 expected"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * 4
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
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
    return w, h, rows


# ---------------------------------------------------------------- models

def grid(columns, rows, colour=None, bones=None):
    """A grid of quads over [0,1]^2: position, texture coordinates (v from the top), optional colour."""
    elements = [{"type": "float3", "semantic": "position"}, {"type": "float2", "semantic": "texcoord"}]
    if colour is not None:
        elements.append({"type": "colour_abgr", "semantic": "diffuse"})
    vertices, assignments = [], []
    for y in range(rows + 1):
        for x in range(columns + 1):
            v = [[x / columns, y / rows, 0.0], [x / columns, 1 - y / rows]]
            if colour is not None:
                v.append([colour])
            vertices.append(v)
            if bones:
                assignments.append([len(vertices) - 1, bones(x / columns, y / rows), 1.0])
    indices = []
    for y in range(rows):
        for x in range(columns):
            a = y * (columns + 1) + x
            indices += [a, a + 1, a + columns + 2, a, a + columns + 2, a + columns + 1]
    sub = {"elements": elements, "vertices": vertices, "indices": indices}
    if bones:
        sub["boneAssignments"] = assignments
    return {"subMeshes": [sub]}


# The skinned grid: the top half follows bone 1, bound at (0.5, 0.5); the
# non-looping "pose" ends with bone 1 at (0.9, 0.7) turned 30 degrees.
BIND = (0.5, 0.5, 0.0)
POSE_T = (0.9, 0.7, 0.0)
POSE_DEG = 30.0


def z_turn(deg):
    h = math.radians(deg) / 2
    return [0.0, 0.0, math.sin(h), math.cos(h)]


def skeleton_desc():
    return {"bones": [{"handle": 0, "position": [0, 0, 0]}, {"handle": 1, "position": list(BIND)}],
            "animations": [{"name": "pose", "length": 0.5, "tracks": [{"bone": 1, "keys": [
                {"time": 0, "translation": list(BIND)},
                {"time": 0.5, "translation": list(POSE_T), "rotation": z_turn(POSE_DEG)}]}]}]}


def skinned_point(px, py):
    """Where the reference skinning puts model point (px, py) of the top half."""
    # offset transform: rotation q * inverse(identity); translation = pose + q (-bind)
    q = z_turn(POSE_DEG)
    n = math.sqrt(sum(c * c for c in q))
    a = 2 * math.atan2(q[2] / n, q[3] / n)
    def rot(x, y):
        return x * math.cos(a) - y * math.sin(a), x * math.sin(a) + y * math.cos(a)
    tx, ty = rot(-BIND[0], -BIND[1])
    tx, ty = tx + POSE_T[0], ty + POSE_T[1]
    rx, ry = rot(px, py)
    return rx + tx, ry + ty


def main():
    host, mesh_tool, sprite_tool, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    game = os.path.join(work, "game")
    os.makedirs(os.path.join(game, "scripts"))
    os.makedirs(os.path.join(game, "models"))

    def tool(args):
        subprocess.run(args, check=True, timeout=120)

    def model(name, desc, kind="mesh"):
        path = os.path.join(work, name + ".json")
        with open(path, "w") as fh:
            json.dump(desc, fh)
        tool([mesh_tool, kind, path, os.path.join(game, "models", name)])

    model("quad.mesh", grid(1, 1))
    model("coloured.mesh", grid(1, 1, colour=0xFF00FF00 & 0xFFFFFFFF))  # ABGR: green
    skinned = grid(255, 255, bones=lambda x, y: 1 if y > 0.5 else 0)
    skinned["skeleton"] = "skinned.skeleton"
    skinned["skeletallyAnimated"] = True
    model("skinned.mesh", skinned)
    model("skinned.skeleton", skeleton_desc(), "skeleton")

    tex = os.path.join(game, "models")
    quadrant = {(0, 0): (255, 0, 0, 255), (1, 0): (0, 255, 0, 255), (0, 1): (0, 0, 255, 255), (1, 1): (255, 255, 255, 255)}
    write_png(os.path.join(tex, "quadrants.png"), 4, 4, lambda x, y: quadrant[(x // 2, y // 2)])
    write_png(os.path.join(tex, "half_red.png"), 4, 4, lambda x, y: (255, 0, 0, 128))
    # Wrap modes belong to the texture object, which every user of the sheet
    # shares: the two wrap cases draw with sheets of their own.
    for name in ("split.png", "split_clamped.png"):
        write_png(os.path.join(tex, name), 8, 8, lambda x, y: (255, 0, 0, 255) if x < 4 else (0, 255, 0, 255))
    write_png(os.path.join(tex, "white.png"), 4, 4, lambda x, y: (255, 255, 255, 255))
    # One texture from a packed sprite.
    write_png(os.path.join(work, "white16.png"), 16, 16, lambda x, y: (255, 255, 255, 255))
    with open(os.path.join(work, "white.sprite.json"), "w") as fh:
        json.dump({"padding": 0, "animations": [{"name": "white", "frames": ["white16.png"]}]}, fh)
    tool([sprite_tool, "pack", os.path.join(work, "white.sprite.json"), os.path.join(tex, "white.csprite")])

    # name, mesh, texture, x, y, script lines
    models = [
        ("quadrants", "quad.mesh", "quadrants.png", 50, 400, []),
        ("tinted", "quad.mesh", "white.csprite", 200, 400, ["m:setBlendColor(1, 0.5, 0.25, 1)"]),
        ("alpha", "quad.mesh", "half_red.png", 350, 400, ["m:setMaterialType(0)"]),
        ("additive", "quad.mesh", "half_red.png", 500, 400, ["m:setMaterialType(1)"]),
        ("repeat", "quad.mesh", "split.png", 650, 400, ["m:setUVOffset(0.5, 0)"]),
        ("clamp", "quad.mesh", "split_clamped.png", 800, 400, ["m:setUVOffset(0.5, 0)", "m:setWrap(false, false)"]),
        ("coloured", "coloured.mesh", "white.png", 950, 400, []),
        ("skinned", "skinned.mesh", "white.png", 100, 50, ["m:setAnimation('pose', true, false)"]),
        ("alpha over clear", "quad.mesh", "half_red.png", 800, 100, []),
        ("additive over clear", "quad.mesh", "half_red.png", 950, 100, ["m:setMaterialType(1)"]),
    ]
    lines = ["function Start()", "  local scene = Scene:create()",
             "  local back = QuadNode:create(%d, %d)" % (W, H - 350),
             "  back:setColor(%d, %d, %d, 255)" % BACKDROP,
             "  back:setPosition(%d, %d)" % (W // 2, (H + 350) // 2), "  scene:addChild(back, 0, -1)"]
    for name, mesh, texture, x, y, extra in models:
        scale = 200 if name == "skinned" else SCALE
        lines += ["  do", "    local m = ModelPreview:create('models/%s', 'models/%s')" % (mesh, texture),
                  "    m:setPosition(%d, %d)" % (x, y), "    m:setScale(%d)" % scale]
        lines += ["    " + e for e in extra]
        lines += ["    scene:addChild(m, 1, -1)", "  end"]
    lines += ["  Director:getInstance():runWithScene(scene)", "end", "function Update() end", "function Stop() end"]
    with open(os.path.join(game, "scripts", "main.lua"), "w") as fh:
        fh.write("\n".join(lines) + "\n")

    frames = os.path.join(work, "frames")
    run = subprocess.run([host, "--assets", game, "--external", os.path.join(work, "ext"), "--writable",
                          os.path.join(work, "wr"), "--size", "%dx%d" % (W, H), "--frames", "90",
                          "--fixed-dt", "0.02", "--save-frames", frames, "--save-at", "89", "--fail-on-lua-error"],
                         capture_output=True, text=True, timeout=240)
    sys.stdout.write(run.stdout[-3000:])
    check(run.returncode == 0, "kiln-host exit %d: %s" % (run.returncode, run.stderr[-2000:]))
    check("OpenGL error" not in run.stdout, "no GL errors")
    check("cannot be drawn" not in run.stdout, "every model drawable")
    w, h, rows = read_png(os.path.join(frames, "frame_000089.png"))
    check((w, h) == (W, H), "frame size %dx%d" % (w, h))

    def at(x, y):  # design point (from the bottom) -> RGB
        r = rows[H - 1 - int(round(y))]
        i = int(round(x)) * 4
        return tuple(r[i:i + 3])

    def expect(name, mx, my, want, ox, oy, scale=SCALE, tol=4):
        got = at(ox + mx * scale, oy + my * scale)
        check(all(abs(g - w_) <= tol for g, w_ in zip(got, want)),
              "%s at model (%.2f, %.2f): got %s, want %s" % (name, mx, my, got, want))

    expect("backdrop", 0, 0, BACKDROP, 20, 620)
    expect("clear colour", 0, 0, CLEAR, 20, 20)
    expect("quadrants", 0.25, 0.75, (255, 0, 0), 50, 400)
    expect("quadrants", 0.75, 0.75, (0, 255, 0), 50, 400)
    expect("quadrants", 0.25, 0.25, (0, 0, 255), 50, 400)
    expect("quadrants", 0.75, 0.25, (255, 255, 255), 50, 400)
    expect("blend colour", 0.5, 0.5, (255, 128, 64), 200, 400)
    # The decoder keeps a translucent PNG in RGBA4444: alpha 128 becomes 8/15.
    a = 8 / 15
    expect("alpha", 0.5, 0.5, (round(255 * a), 0, round(200 * (1 - a))), 350, 400)
    expect("additive", 0.5, 0.5, (round(255 * a), 0, 200), 500, 400)
    expect("uv offset, repeat", 0.25, 0.5, (0, 255, 0), 650, 400)
    expect("uv offset, repeat", 0.75, 0.5, (255, 0, 0), 650, 400)
    expect("uv offset, clamp", 0.25, 0.5, (0, 255, 0), 800, 400)
    expect("uv offset, clamp", 0.75, 0.5, (0, 255, 0), 800, 400)
    expect("vertex colour", 0.5, 0.5, (0, 255, 0), 950, 400)
    # The skinned grid: the bottom half in place, the top half where the reference puts it.
    for mx, my in ((0.2, 0.2), (0.8, 0.3)):
        expect("skinned, bottom half", mx, my, (255, 255, 255), 100, 50, 200)
    for mx, my in ((0.3, 0.7), (0.7, 0.9), (0.5, 0.8)):
        sx, sy = skinned_point(mx, my)
        expect("skinned, top half moved (%.2f, %.2f)" % (sx, sy), sx, sy, (255, 255, 255), 100, 50, 200)
    expect("skinned, top left corner left empty", 0.05, 0.95, CLEAR, 100, 50, 200)
    expect("alpha over the clear colour", 0.5, 0.5, (round(255 * a), 0, 0), 800, 100)
    expect("additive over the clear colour", 0.5, 0.5, (round(255 * a), 0, 0), 950, 100)

    if FAILURES:
        print("%d failures" % len(FAILURES))
        return 1
    print("model pixels: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
