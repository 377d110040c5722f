#!/usr/bin/env python3
"""Writes the mesh and skeleton fixtures of the C++ tests with meshfiles.py
(struct only, from the format's tables). Usage: make_fixtures.py OUTDIR"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from meshfiles import *  # noqa: E402,F403

POS = (0, 2, 1, 0, 0)       # source 0, float3, position, offset 0
UV = (0, 1, 7, 12, 0)       # source 0, float2, texcoord, offset 12


def grid(n, z):
    """n vertices of position + uv, vertex i at (i, z, 0), uv (i/10, z)."""
    data = b"".join(struct.pack("<5f", i, z, 0, i / 10.0, z) for i in range(n))
    return geometry(n, [POS, UV], [(0, 20, data)])


def fan(n):
    out = []
    for i in range(1, n - 1):
        out += [0, i, i + 1]
    return out


def files():
    f = {}
    # Two sub-meshes of 100 and 50 vertices: the second's indices shift by 100.
    f["two_submeshes.mesh"] = mesh_file(submesh(fan(100), grid(100, 0)) + submesh(fan(50), grid(50, 1)))
    # A vertex with five assignments (and a repeated bone on another one).
    weights = b"".join(assignment(3, b, 0.1 * (b + 1)) for b in range(5))
    weights += assignment(1, 7, 0.5) + assignment(1, 7, 0.25) + assignment(1, 2, 0.0) + assignment(1, 3, 0.5)
    weights += assignment(40, 1, 1.0)  # outside the sub-mesh: skipped
    f["five_assignments.mesh"] = mesh_file(submesh([0, 1, 2], grid(5, 0), weights))
    # The skeleton link joins the mesh's directory.
    f["body.mesh"] = mesh_file(submesh([0, 1, 2], grid(3, 0)) + chunk(0x6000, string("body.skeleton")))
    f["version_140.mesh"] = mesh_file(submesh([0, 1, 2], grid(3, 0)), version="[MeshSerializer_v1.40]")
    # Elements out of source order: texcoord and colour in source 1 listed
    # around the position in source 0.
    elements = [(1, 1, 7, 0, 0), (0, 2, 1, 0, 0), (1, 4, 5, 8, 0)]
    s0 = positions([(1, 2, 3), (4, 5, 6), (7, 8, 9)])
    s1 = b"".join(struct.pack("<2fI", 0.5 * i, 0.25 * i, 0xFF000000 | i) for i in range(3))
    f["out_of_order.mesh"] = mesh_file(submesh([0, 1, 2], geometry(3, elements, [(1, 12, s1), (0, 12, s0)])))
    # Every id the reader passes over: shared geometry, mesh bone
    # assignments, bounds and name table in the mesh; an operation in the sub-mesh.
    skipped = chunk(0x9000, b"\x00" * 28) + chunk(0x5000, struct.pack("<I", 7)) + chunk(0x7000, b"\x01" * 10)
    f["skipped_ids.mesh"] = mesh_file(
        skipped + submesh([0, 1, 2], grid(3, 0), chunk(0x4010, b"\x04\x00") + assignment(0, 1, 1.0))
        + chunk(0xA000, b"\x00" * 8) + submesh([0, 1, 2], grid(4, 2)))
    # An unknown id inside the first sub-mesh ends it, and with it the mesh.
    f["unknown_in_submesh.mesh"] = mesh_file(
        submesh([0, 1, 2], grid(3, 0), chunk(0x4200, b"\x00" * 4)) + submesh([0, 1, 2], grid(4, 2)))

    # A skinned model: four vertices of a quad, two bones.
    quad = struct.pack("<5f", 0, 0, 0, 0, 1) + struct.pack("<5f", 1, 0, 0, 1, 1)
    quad += struct.pack("<5f", 1, 1, 0, 1, 0) + struct.pack("<5f", 0, 1, 0, 0, 0)
    skin = assignment(0, 0, 1.0) + assignment(1, 0, 1.0) + assignment(2, 1, 0.5) + assignment(2, 0, 0.5)
    skin += assignment(3, 1, 1.0)
    f["quad.mesh"] = mesh_file(submesh([0, 1, 2, 0, 2, 3], geometry(4, [POS, UV], [(0, 20, quad)]), skin)
                               + chunk(0x6000, string("quad.skeleton")))
    f["quad.skeleton"] = skeleton_file(
        bone(0) + bone(1, (0, 1, 0)) + animation("wave", 2.0, [(1, [(0, (0, 0, 0, 1), (0, 0, 0), (1, 1, 1)),
                                                                    (1, (0, 0, 0.7071068, 0.7071068), (0, 1, 0), (1, 1, 1))])]))

    # Skeletons: a gap, trailing bytes, unknown chunks, animations.
    f["gaps.skeleton"] = skeleton_file(bone(0, (1, 2, 3)) + bone(2, (4, 5, 6), scale=(2, 2, 2)))
    f["trailing.skeleton"] = skeleton_file(bone(0) + bone(1, (1, 0, 0)) + b"\x00\x20\x01")
    f["unknown.skeleton"] = skeleton_file(bone(0) + chunk(0x3000, b"\x00\x20" * 20) + bone(1, (0, 1, 0)))
    f["unknown_bad_length.skeleton"] = skeleton_file(bone(0) + struct.pack("<HI", 0x3000, 4000) + bone(1))
    keys = [(0.5, (0, 0, 0, 1), (1, 0, 0), (1, 1, 1)), (0.0, (0, 0, 0, 1), (0, 0, 0), (1, 1, 1)),
            (0.5, (0, 0, 1, 0), (2, 0, 0), (3, 3, 3))]
    f["animations.skeleton"] = skeleton_file(
        animation("walk", 1.0, [(0, keys), (1, [])]) + bone(0) + bone(1)
        + animation("idle", 3.0, []) + animation("walk", 2.0, [(1, keys[:1])]) + bone(0, (9, 9, 9))
        + animation("z_last", 0.5, [(1, keys[:2]), (1, keys[2:])]),
        version="[Serializer_v1.00]")
    return f


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in files().items():
        with open(os.path.join(out, name), "wb") as fh:
            fh.write(data)
    with open(os.path.join(out, "stamp"), "w") as fh:
        fh.write("ok\n")


if __name__ == "__main__":
    main()
