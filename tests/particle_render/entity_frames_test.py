#!/usr/bin/env python3
"""Entity particles on Mesa through kiln-host, checked in saved frames.

    entity_frames_test.py KILN_HOST KILN_MESH KILN_SPRITE SOURCE_DIR WORKDIR

1. Scrolling: one particle drawn as a skinned quad (kiln-mesh) textured
   with a two-colour band (kiln-sprite: red on the left half, green on the
   right) and "scroll_u" fixed 0.5. The red-to-green edge must move by 0.5
   of the texture per second: 10, 25 and 50 pixels of the 100-pixel model
   after 0.2, 0.5 and 1 s.
2. The sample game's entity module alone (samples/demo/scripts/demo/entityfx.lua
   with the sample's assets): both band colours inside its region of the
   screen, nothing of it outside, and the picture moving between frames."""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "entity"))
from model_pixels_test import read_png, write_png  # noqa: E402

W, H = 1136, 640
DT = 0.02
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL: " + what)


def run_host(host, game, work, frames, save_at):
    out = os.path.join(work, "frames")
    shutil.rmtree(out, ignore_errors=True)
    run = subprocess.run([host, "--assets", game, "--external", os.path.join(work, "ext"), "--writable",
                          os.path.join(work, "wr"), "--size", "%dx%d" % (W, H), "--frames", str(frames),
                          "--fixed-dt", str(DT), "--save-frames", out, "--save-at",
                          ",".join(str(f) for f in save_at), "--fail-on-lua-error"],
                         capture_output=True, text=True, timeout=240)
    sys.stdout.write(run.stdout[-2000:])
    check(run.returncode == 0, "kiln-host exit %d: %s" % (run.returncode, run.stderr[-2000:]))
    for bad in ("OpenGL error", "cannot be drawn", "load error", "Create MyParticleSystem Error"):
        check(bad not in run.stdout, "no '%s' in the log" % bad)
    return {f: read_png(os.path.join(out, "frame_%06d.png" % f))[2] for f in save_at}, run.stdout


def rgb(rows, x, y_top):
    r = rows[y_top]
    return tuple(r[x * 4:x * 4 + 3])


def scroll_test(host, mesh_tool, sprite_tool, work):
    game = os.path.join(work, "scroll")
    for d in ("scripts", "assets/effect/mesh", "assets/effect/texture", "assets/effect/script"):
        os.makedirs(os.path.join(game, d), exist_ok=True)
    mesh_dir = os.path.join(game, "assets", "effect", "mesh")
    import json

    def tool(args):
        subprocess.run(args, check=True, timeout=120)

    # A unit quad skinned to one bone whose "action" holds it still.
    vertices = [[[x, y, 0.0], [x, 1.0 - y]] for y in (0.0, 1.0) for x in (0.0, 1.0)]
    mesh = {"skeleton": "band.skeleton", "skeletallyAnimated": True, "subMeshes": [{
        "elements": [{"type": "float3", "semantic": "position"}, {"type": "float2", "semantic": "texcoord"}],
        "vertices": vertices, "indices": [0, 1, 3, 0, 3, 2], "boneAssignments": [[i, 0, 1.0] for i in range(4)]}]}
    skeleton = {"bones": [{"handle": 0, "position": [0, 0, 0]}], "animations": [{"name": "action", "length": 1.0,
                "tracks": [{"bone": 0, "keys": [{"time": 0, "translation": [0, 0, 0]},
                                                {"time": 1, "translation": [0, 0, 0]}]}]}]}
    for name, desc, kind in (("band.mesh", mesh, "mesh"), ("band.skeleton", skeleton, "skeleton")):
        path = os.path.join(work, name + ".json")
        with open(path, "w") as fh:
            json.dump(desc, fh)
        tool([mesh_tool, kind, path, os.path.join(mesh_dir, name)])
    # 64 x 32 packs onto an atlas of exactly that size: nothing else wraps in.
    write_png(os.path.join(work, "split.png"), 64, 32, lambda x, y: (255, 0, 0, 255) if x < 32 else (0, 255, 0, 255))
    with open(os.path.join(work, "split.json"), "w") as fh:
        json.dump({"padding": 0, "animations": [{"name": "split", "frames": ["split.png"]}]}, fh)
    tool([sprite_tool, "pack", os.path.join(work, "split.json"),
          os.path.join(game, "assets", "effect", "texture", "split.csprite")])
    with open(os.path.join(game, "assets", "effect", "script", "scroll.xml"), "w") as fh:
        fh.write("""<ParticleSystem is_cycle="true"><cycle_total_time>100</cycle_total_time><Technique>
<particle_quota>1</particle_quota><default_width>1</default_width><default_height>1</default_height>
<default_depth>1</default_depth>
<Emitter type="Point"><force_emit>true</force_emit><emission_rate>1</emission_rate>
<live_time>fixed:100</live_time><velocity>fixed:0</velocity>
<width>fixed:100</width><height>fixed:100</height><depth>fixed:1</depth></Emitter>
<render type="Entity"><texture_name>split.csprite</texture_name><mesh_name>band.mesh</mesh_name>
<scroll_u>fixed:0.5</scroll_u></render></Technique></ParticleSystem>
""")
    with open(os.path.join(game, "scripts", "main.lua"), "w") as fh:
        fh.write("""function Start()
  local scene = Scene:create()
  local e = MyParticleSystem:Create("scroll", scene, 1)
  e:SetCycle(true)
  e:setPosition(300, 300)
  Director:getInstance():runWithScene(scene)
end
function Update() end
function Stop() end
""")
    # The edge moves one pixel a frame; these frames keep it at least 7 px
    # inside the quad, where a pixel of rounding cannot hide it at the border.
    first = 62
    frames, _ = run_host(host, game, work, first + 53, [first, first + 10, first + 25, first + 50])
    row = H - 1 - 350  # the quad covers x 300..400, y 300..400 from the bottom

    def edge(rows):
        """x of the red-to-green edge inside the quad, or None."""
        kinds = []
        for x in range(301, 400):
            r, g, b = rgb(rows, x, row)
            kinds.append("R" if r > 128 and g < 128 else "G" if g > 128 and r < 128 else "?")
        for i in range(1, len(kinds)):
            if kinds[i - 1] == "R" and kinds[i] == "G":
                return 301 + i
        return None

    edges = {f: edge(rows) for f, rows in frames.items()}
    print("red-to-green edge by frame: %s" % edges)
    check(all(e is not None for e in edges.values()), "an edge in every frame")
    if all(e is not None for e in edges.values()):
        for f, want in ((first + 10, 10), (first + 25, 25), (first + 50, 50)):
            moved = (edges[first] - edges[f]) % 100  # the band moves towards -x
            check(min(abs(moved - want), 100 - abs(moved - want)) <= 2,
                  "after %.1f s the edge moved %d px, want %d" % ((f - first) * DT, moved, want))
    # After a second the colours have swapped where the edge is not.
    a, b = frames[first], frames[first + 50]
    x = edges[first] - 12 if edges[first] else 320
    if 301 <= x <= 399:
        check(rgb(a, x, row)[0] > 128 and rgb(b, x, row)[1] > 128,
              "at x %d red at 0.8 s and green at 1.8 s: %s, %s" % (x, rgb(a, x, row), rgb(b, x, row)))


def sample_test(host, source, work):
    game = os.path.join(work, "sample")
    os.makedirs(os.path.join(game, "scripts", "demo"), exist_ok=True)
    shutil.copytree(os.path.join(source, "samples", "demo", "assets"), os.path.join(game, "assets"))
    shutil.copy(os.path.join(source, "samples", "demo", "scripts", "demo", "entityfx.lua"),
                os.path.join(game, "scripts", "demo"))
    with open(os.path.join(game, "scripts", "main.lua"), "w") as fh:
        fh.write("""function Start()
  local size = Director:getInstance():getVisibleSize()
  local scene = GameScene:create()
  require("demo.entityfx").start(scene, size.width, size.height)
  Director:getInstance():runWithScene(scene)
end
function Update() end
function Stop() end
""")
    frames, log = run_host(host, game, work, 60, [30, 59])
    check("demo: entity effect demo_entity started" in log, "the module says it started")
    gold = teal = outside = 0
    for y in range(0, H, 2):
        for x in range(0, W, 2):
            c = rgb(frames[59], x, y)
            if c == (0, 0, 0):
                continue
            if not (570 <= x <= 840 and 10 <= y <= 230):
                outside += 1
            elif c[0] > 200 and c[2] < 120:
                gold += 1
            elif c[2] > 150 and c[0] < 100:
                teal += 1
    print("sample: gold %d, teal %d, outside the region %d" % (gold, teal, outside))
    check(gold > 200 and teal > 200, "both band colours in the region")
    check(outside == 0, "nothing outside the region")
    changed = sum(1 for y in range(10, 231, 2) for x in range(570, 841, 2)
                  if rgb(frames[30], x, y) != rgb(frames[59], x, y))
    check(changed > 100, "the band moves between frames 30 and 59 (%d pixels changed)" % changed)


def main():
    host, mesh_tool, sprite_tool, source, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    scroll_test(host, mesh_tool, sprite_tool, work)
    sample_test(host, source, work)
    if FAILURES:
        print("%d failures" % len(FAILURES))
        return 1
    print("entity frames: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
