#!/usr/bin/env python3
"""kiln-mesh pose against values worked out here from the keys.

    kiln_mesh_pose_test.py KILN_MESH WORKDIR"""
import json
import math
import os
import shutil
import subprocess
import sys

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def near(a, b, tol=1e-5):
    return all(abs(x - y) <= tol for x, y in zip(a, b)) and len(a) == len(b)


def main():
    tool, work = sys.argv[1:3]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    skeleton = {"bones": [{"handle": 0}, {"handle": 1, "position": [1, 0, 0]}],
                "animations": [
                    {"name": "slide", "length": 2, "tracks": [{"bone": 1, "keys": [
                        {"time": 0, "translation": [1, 0, 0]}, {"time": 1, "translation": [3, 0, 0], "scale": [3, 3, 3]}]}]},
                    {"name": "lift", "length": 1, "tracks": [{"bone": 0, "keys": [
                        {"time": 0, "translation": [0, 4, 0]}]}]}]}
    mesh = {"skeleton": "s.skeleton", "skeletallyAnimated": True, "subMeshes": [{
        "elements": [{"type": "float3", "semantic": "position"}, {"type": "float2", "semantic": "texcoord"}],
        "vertices": [[[1, 0, 0], [0, 0]], [[1, 1, 0], [0, 1]], [[0, 0, 0], [1, 0]]],
        "indices": [0, 1, 2], "boneAssignments": [[0, 1, 1.0], [1, 1, 1.0], [2, 0, 1.0]]}]}
    for name, desc, kind in (("s.skeleton", skeleton, "skeleton"), ("m.mesh", mesh, "mesh")):
        with open(os.path.join(work, name + ".json"), "w") as fh:
            json.dump(desc, fh)
        subprocess.run([tool, kind, os.path.join(work, name + ".json"), os.path.join(work, name)], check=True)
    sk, me = os.path.join(work, "s.skeleton"), os.path.join(work, "m.mesh")

    def pose(*args):
        return subprocess.run([tool, "pose", sk] + list(args), capture_output=True, text=True, timeout=30)

    # One state at 2.5 on length 2 wraps to 0.5: halfway between the keys.
    r = pose("--mesh", me, "--play", "slide:2.5")
    check(r.returncode == 0, "pose exit %d %s" % (r.returncode, r.stderr))
    out = json.loads(r.stdout)
    check(out["states"] == [{"name": "slide", "time": 0.5, "weight": 1.0}], "states %s" % out["states"])
    b1 = out["bones"][1]
    check(near(b1["position"], [2, 0, 0]) and near(b1["scale"], [2, 2, 2]), "bone 1 %s" % b1)
    # Skinned: vertex (1,0,0) bound to bone 1 at (1,0,0): scale 2 about it, then to (2,0,0).
    check(near(out["skinnedPositions"][0], [2, 0, 0]), "vertex 0 %s" % out["skinnedPositions"][0])
    check(near(out["skinnedPositions"][1], [2, 2, 0]), "vertex 1 %s" % out["skinnedPositions"][1])
    check(near(out["skinnedPositions"][2], [0, 0, 0]), "vertex 2 (bone 0 untouched) %s" % out["skinnedPositions"][2])
    m1 = out["boneMatrices"][1]
    check(near(m1, [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1]), "bone 1 matrix %s" % m1)

    # Two states, weights 0.8 and 0.6: each at weight / 1.4, in the order given.
    r = pose("--play", "lift:0:0.8", "--play", "slide:0:0.6")
    out = json.loads(r.stdout)
    check([s["name"] for s in out["states"]] == ["lift", "slide"], "order %s" % out["states"])
    check(near(out["bones"][0]["position"], [0, 4 * 0.8 / 1.4, 0]), "bone 0 %s" % out["bones"][0])
    check(near(out["bones"][1]["position"], [0.6 / 1.4, 0, 0]), "bone 1 %s" % out["bones"][1])

    for args, message in ((["--play", "walk:1"], "unknown animation walk"),
                          (["--play", "slide"], "expected NAME:TIME[:WEIGHT]"),
                          (["--play", "slide:1:x"], "must be finite numbers"),
                          (["--play", ":1"], "expected NAME:TIME[:WEIGHT]"),
                          (["--play", "slide:nan"], "must be finite numbers")):
        r = pose(*args)
        check(r.returncode == 1 and message in r.stderr and r.stdout == "", "%s: %d %r" % (args, r.returncode, r.stderr))
    r = subprocess.run([tool, "pose", sk], capture_output=True, text=True)
    check(r.returncode == 2, "pose without --play is a usage error")

    if failures:
        return 1
    print("kiln-mesh pose: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
