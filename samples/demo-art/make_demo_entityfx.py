#!/usr/bin/env python3
"""Builds the assets of the sample game's entity effect.

    samples/demo-art/make_demo_entityfx.py path/to/kiln-mesh path/to/kiln-sprite

writes samples/demo/assets/effect/mesh/demo_blade.mesh and .skeleton (a
blade of quads one unit wide and two high, skinned to three bones up its
middle that sway in the "action" animation, which every entity effect
plays) with their descriptions beside them, and packs
samples/demo/assets/effect/texture/demo_band.csprite (two colour bands
across u, so scrolling shows; 64 x 32, which the packer lays out on an
atlas of the same size, so no empty columns wrap into view) with kiln-sprite."""
import json
import math
import os
import subprocess
import sys
import tempfile

from pngfile import png

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "demo", "assets", "effect")
ROWS = 4  # quads up the blade
BONE_Y = (0.0, 1.0, 2.0)


def mesh_desc():
    vertices, assignments, indices = [], [], []
    for r in range(ROWS + 1):
        y = r / ROWS * 2.0
        # Each vertex leans on the two bones nearest its height.
        lower = min(int(y), 1)
        f = y - lower
        for x in (0.0, 1.0):
            v = len(vertices)
            vertices.append([[x, y, 0.0], [x, 1.0 - y / 2.0]])
            if f < 1:
                assignments.append([v, lower, round(1 - f, 4)])
            if f > 0:
                assignments.append([v, lower + 1, round(f, 4)])
    for r in range(ROWS):
        a = 2 * r
        indices += [a, a + 1, a + 3, a, a + 3, a + 2]
    return {
        "skeleton": "demo_blade.skeleton",
        "skeletallyAnimated": True,
        "subMeshes": [{
            "material": "blade",
            "elements": [{"type": "float3", "semantic": "position"},
                         {"type": "float2", "semantic": "texcoord"}],
            "vertices": vertices,
            "indices": indices,
            "boneAssignments": assignments,
        }],
    }


def skeleton_desc():
    def z_turn(deg):
        h = math.radians(deg) / 2
        return [0, 0, round(math.sin(h), 6), round(math.cos(h), 6)]

    # Keys hold each bone's whole model-space pose: its place stays keyed.
    def keys(bone):
        return [{"time": t, "rotation": z_turn(12 * bone * math.sin(t * math.pi)),
                 "translation": [0.5, BONE_Y[bone], 0]} for t in (0, 0.5, 1, 1.5, 2)]

    return {
        "bones": [{"handle": b, "position": [0.5, BONE_Y[b], 0]} for b in range(3)],
        "animations": [{"name": "action", "length": 2.0, "tracks": [{"bone": b, "keys": keys(b)} for b in (1, 2)]}],
    }


def main():
    mesh_tool, sprite_tool = sys.argv[1:3]
    mesh_dir = os.path.join(ASSETS, "mesh")
    texture_dir = os.path.join(ASSETS, "texture")
    os.makedirs(mesh_dir, exist_ok=True)
    os.makedirs(texture_dir, exist_ok=True)
    for name, desc, command in (("demo_blade.mesh", mesh_desc(), "mesh"),
                                ("demo_blade.skeleton", skeleton_desc(), "skeleton")):
        desc_path = os.path.join(mesh_dir, name + ".json")
        with open(desc_path, "w") as fh:
            json.dump(desc, fh, indent=1)
            fh.write("\n")
        subprocess.run([mesh_tool, command, desc_path, os.path.join(mesh_dir, name)], check=True)
    with tempfile.TemporaryDirectory() as work:
        gold, teal = (250, 190, 60, 255), (40, 170, 190, 255)
        with open(os.path.join(work, "band.png"), "wb") as fh:
            fh.write(png(64, 32, lambda x, y: gold if x < 32 else teal))
        desc = os.path.join(work, "band.json")
        with open(desc, "w") as fh:
            json.dump({"padding": 0, "animations": [{"name": "band", "frames": ["band.png"]}]}, fh)
        subprocess.run([sprite_tool, "pack", desc, os.path.join(texture_dir, "demo_band.csprite")], check=True)


if __name__ == "__main__":
    main()
