#!/usr/bin/env python3
"""kiln-mesh end to end: descriptions and an OBJ written by the tool are read
back by meshfiles.py (struct only, from the format's tables) and compared with
what went in; `info` reports what the library read; bad input exits 1 with a
message naming the field or line and leaves no output file.
Usage: kiln_mesh_cli_test.py KILN_MESH WORKDIR"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import meshfiles  # noqa: E402

TOOL, WORK = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=30)


def write(name, text):
    path = os.path.join(WORK, name)
    with open(path, "w") as fh:
        fh.write(text)
    return path


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)

# ---- mesh: every field, an unknown chunk, another version string
mesh_desc = {
    "version": "[MeshSerializer_v1.41]",
    "skeletallyAnimated": True,
    "skeleton": "hero.skeleton",
    "subMeshes": [
        {"material": "skin", "elements": [
            {"type": "float3", "semantic": "position"},
            {"type": "float2", "semantic": "texcoord"},
            {"source": 1, "type": "ubyte4", "semantic": "diffuse"},
            {"source": 1, "type": "short2", "semantic": "tangent", "index": 1}],
         "vertices": [[[0.1, 0.2, 0.3], [0, 1], [1, 2, 3, 4], [-5, 6]],
                      [[1.5, 0, -2], [1, 0], [255, 0, 128, 7], [32767, -32768]],
                      [[0, 3, 0], [0.5, 0.5], [0, 0, 0, 0], [0, 0]]],
         "indices": [0, 1, 2, 2, 1, 0],
         "boneAssignments": [[0, 0, 1.0], [1, 0, 0.25], [1, 3, 0.75], [2, 1, 1.0]],
         "extraChunks": [{"id": 0x4010, "hex": "0400"}]},
    ],
    "extraChunks": [{"id": 0x9000, "hex": "00" * 8}],
}
# The second sub-mesh repeats the layout: the first declaration defines it for all.
mesh_desc["subMeshes"].append({"elements": mesh_desc["subMeshes"][0]["elements"],
                               "vertices": [[[9, 9, 9], [0, 0], [9, 9, 9, 9], [9, 9]]], "indices": [0]})
desc_path = write("hero.json", json.dumps(mesh_desc))
out_path = os.path.join(WORK, "hero.mesh")
r = run("mesh", desc_path, out_path)
check(r.returncode == 0, "mesh exits 0: " + r.stderr)
data = open(out_path, "rb").read()
m = meshfiles.read_mesh(data)
check(m["version"] == "[MeshSerializer_v1.41]", "mesh version")
check(m["animated"] == 1, "skeletally animated flag")
check(m["skeleton"] == "hero.skeleton", "skeleton link")
check(m["extra"] == [(0x9000, b"\x00" * 8)], "mesh-level unknown chunk kept")
check(len(m["subMeshes"]) == 2, "two sub-meshes")
s0 = m["subMeshes"][0]
check(s0["material"] == "skin", "material")
check(s0["indices"] == [0, 1, 2, 2, 1, 0], "indices")
check(s0["vertexCount"] == 3, "vertex count")
check(s0["elements"] == [(0, 2, 1, 0, 0), (0, 1, 7, 12, 0), (1, 9, 5, 0, 0), (1, 6, 9, 4, 1)], "elements")
check(sorted(s0["buffers"]) == [0, 1] and s0["buffers"][0][0] == 20 and s0["buffers"][1][0] == 8, "buffers")
src0, src1 = s0["buffers"][0][1], s0["buffers"][1][1]
check(struct.unpack_from("<5f", src0, 20) == tuple(f32(x) for x in (1.5, 0, -2, 1, 0)), "source 0 vertex 1")
check(struct.unpack_from("<4B2h", src1, 8) == (255, 0, 128, 7, 32767, -32768), "source 1 vertex 1")
check([a[:2] for a in s0["assignments"]] == [(0, 0), (1, 0), (1, 3), (2, 1)], "assignments")
check(s0["extra"] == [(0x4010, b"\x04\x00")], "sub-mesh unknown chunk")

# What the library's reader made of it.
r = run("info", out_path, "--name", "effect/mesh/hero.mesh")
check(r.returncode == 0, "info exits 0")
info = json.loads(r.stdout)
check(info["kind"] == "mesh" and info["loaded"] and info["error"] is None, "info: loaded")
check(info["skeleton"] == "effect/mesh/hero.skeleton", "info: skeleton name")
check(info["vertexCount"] == 4 and info["indexCount"] == 7 and info["vertexSize"] == 28, "info: counts")
check([(e["offset"], e["semantic"]) for e in info["elements"]] == [(0, 1), (12, 7), (20, 5), (24, 9)],
      "info: interleaved offsets")
check(info["vertices"][1][2] == [255, 0, 128, 7] and info["vertices"][1][3] == [32767, -32768], "info: values")
check(info["indices"][-1] == 3, "info: second sub-mesh index shifted")
check(info["boneWeights"][1]["bones"][:2] == [0, 3] and info["boneWeights"][1]["weights"][1] == 0.75,
      "info: weights")
check(info["hasColour"] and info["skinnable"], "info: colour, skinnable")

# Another version string: written as asked, refused by the reader.
mesh_desc["version"] = "[MeshSerializer_v1.40]"
r = run("mesh", write("old.json", json.dumps(mesh_desc)), os.path.join(WORK, "old.mesh"))
check(r.returncode == 0, "old version written")
info = json.loads(run("info", os.path.join(WORK, "old.mesh")).stdout)
check(not info["loaded"] and "version string" in info["error"] and info["vertexCount"] == 0, "old version refused")

# ---- skeleton
skel_desc = {
    "bones": [{"handle": 0, "position": [1, 2, 3], "orientation": [0, 0, 0.6, 0.8], "scale": [1, 1, 1]},
              {"handle": 2, "position": [0, 1, 0]}],
    "extraChunks": [{"id": 0x3000, "hex": "abcd"}],
    "animations": [{"name": "wave", "length": 2.0, "tracks": [
        {"bone": 2, "keys": [{"time": 0, "rotation": [0, 0, 0, 1]},
                             {"time": 1, "rotation": [0, 0, 0.7071068, 0.7071068], "translation": [0, 1, 0],
                              "scale": [2, 2, 2]}]}]}],
}
skel_path = os.path.join(WORK, "hero.skeleton")
r = run("skeleton", write("skel.json", json.dumps(skel_desc)), skel_path)
check(r.returncode == 0, "skeleton exits 0: " + r.stderr)
sk = meshfiles.read_skeleton(open(skel_path, "rb").read())
check(sk["version"] == "[Serializer_v1.10]", "skeleton version")
check([b["handle"] for b in sk["bones"]] == [0, 2], "bone handles")
check(sk["bones"][0]["orientation"] == tuple(f32(x) for x in (0, 0, 0.6, 0.8)), "orientation")
check(sk["extra"] == [(0x3000, b"\xab\xcd")], "skeleton unknown chunk")
anim = sk["animations"][0]
check(anim["name"] == "wave" and anim["length"] == 2.0, "animation")
check(len(anim["tracks"][0]["keys"]) == 2 and anim["tracks"][0]["keys"][1]["scale"] == (2, 2, 2), "keys")
info = json.loads(run("info", skel_path).stdout)
check(info["kind"] == "skeleton" and info["complete"] and info["skippedChunks"] == 1, "info: skeleton")
check(info["bones"][1] is None and info["bones"][2]["handle"] == 2, "info: gap is null")
check(info["boneMatrices"][1] == [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], "info: gap matrix identity")
bind = info["bindPose"][0]
# Rotation by (0, 0, 0.6, 0.8) about z: cos = 0.28, sin = 0.96; translation (1, 2, 3).
check(all(math.isclose(a, b, abs_tol=1e-5) for a, b in
          zip(bind, [0.28, 0.96, 0, 0, -0.96, 0.28, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1])), "info: bind pose matrix")
check(all(math.isclose(a, b, abs_tol=1e-5) for a, b in zip(info["boneMatrices"][0], info["boneMatrices"][1])),
      "info: bone matrices are the identity in the binding pose")
check(info["animations"][0]["tracks"][0]["bone"] == 2, "info: track")

# ---- obj
obj_path = write("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                             "f 1/1 2/2 3/3 4/4\n")
r = run("obj", obj_path, os.path.join(WORK, "quad.mesh"), "--skeleton", "quad.skeleton")
check(r.returncode == 0, "obj exits 0: " + r.stderr)
q = meshfiles.read_mesh(open(os.path.join(WORK, "quad.mesh"), "rb").read())
qs = q["subMeshes"][0]
check(qs["elements"] == [(0, 2, 1, 0, 0), (0, 1, 7, 12, 0)], "obj layout: position then texcoord")
check(qs["indices"] == [0, 1, 2, 0, 2, 3], "obj fan")
check(struct.unpack_from("<5f", qs["buffers"][0][1], 40) == (1, 1, 0, 1, 0), "obj vertex 2, v from the top")
check(q["skeleton"] == "quad.skeleton", "obj skeleton link")

# ---- bad input: exit 1, the field or line named, no output file
bad = [
    ("mesh", '{"subMeshes": [{"elements": [{"type": "float3", "semantic": "nope"}]}]}',
     "mesh.subMeshes[0].elements[0].semantic"),
    ("mesh", "{not json", "offset"),
    ("skeleton", '{"bones": [{"scale": [1]}]}', "skeleton.bones[0].scale"),
    ("obj", "v 0 0 0\nf 1 2 3\n", "line 2: face reference"),
]
for i, (cmd, text, named) in enumerate(bad):
    src = write("bad%d.in" % i, text)
    out = os.path.join(WORK, "bad%d.out" % i)
    r = run(cmd, src, out)
    check(r.returncode == 1, "%s bad input exits 1 (%d)" % (cmd, r.returncode))
    check(named in r.stderr, "%s error names %r: %s" % (cmd, named, r.stderr.strip()))
    check(not os.path.exists(out), "%s leaves no output file" % cmd)
    check(not [f for f in os.listdir(WORK) if f.startswith("bad%d.out" % i)], "no temporary left")
r = run("info", os.path.join(WORK, "bad0.in"))
check(r.returncode == 1 and "not a mesh or skeleton file" in r.stderr, "info refuses other files")
r = run("--help")
check(r.returncode == 0 and "boneWeights" in r.stdout and "bindPose" in r.stdout, "help lists the info keys")

print("kiln-mesh: %d failures" % len(failures))
sys.exit(1 if failures else 0)
