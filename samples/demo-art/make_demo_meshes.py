#!/usr/bin/env python3
"""Builds the sample game's skinned model with kiln-mesh.

    samples/demo-art/make_demo_meshes.py path/to/kiln-mesh

writes samples/demo/effect/mesh/flag.mesh and flag.skeleton: a strip of
quads (position, texture coordinates) along x, skinned to three bones
that swing it in the "wave" animation, and the descriptions beside them
(flag.mesh.json, flag.skeleton.json) for content teams to copy."""
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "demo", "effect", "mesh")
COLUMNS = 6  # quads along x


def mesh_desc():
    vertices, assignments, indices = [], [], []
    for c in range(COLUMNS + 1):
        x = c / COLUMNS * 3.0
        for row in (0, 1):
            v = len(vertices)
            vertices.append([[x, row * 1.0, 0.0], [c / COLUMNS, 1.0 - row]])
            # Bones at x = 0, 1.5, 3: each vertex leans on its two nearest.
            t = x / 1.5
            lower = min(int(t), 1)
            f = t - lower
            if f < 1:
                assignments.append([v, lower, round(1 - f, 4)])
            if f > 0:
                assignments.append([v, lower + 1, round(f, 4)])
    for c in range(COLUMNS):
        a, b, d, e = 2 * c, 2 * c + 2, 2 * c + 3, 2 * c + 1
        indices += [a, b, d, a, d, e]
    return {
        "skeleton": "flag.skeleton",
        "skeletallyAnimated": True,
        "subMeshes": [{
            "material": "flag",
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

    # Keys hold the bone's whole model-space pose, so each keeps its place.
    keys = lambda bone: [{"time": t, "rotation": z_turn(15 * bone * math.sin(t * math.pi)),
                          "translation": [1.5 * bone, 0, 0]} for t in (0, 0.5, 1, 1.5, 2)]
    return {
        "bones": [{"handle": b, "position": [1.5 * b, 0, 0]} for b in range(3)],
        "animations": [{"name": "wave", "length": 2.0, "tracks": [{"bone": b, "keys": keys(b)} for b in (1, 2)]}],
    }


def main():
    tool = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    for name, desc, command in (("flag.mesh", mesh_desc(), "mesh"), ("flag.skeleton", skeleton_desc(), "skeleton")):
        desc_path = os.path.join(OUT, name + ".json")
        with open(desc_path, "w") as fh:
            json.dump(desc, fh, indent=1)
            fh.write("\n")
        subprocess.run([tool, command, desc_path, os.path.join(OUT, name)], check=True)


if __name__ == "__main__":
    main()
