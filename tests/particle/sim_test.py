#!/usr/bin/env python3
"""kiln-particle sim over real scripts on a fixed delta and seed: emission
rates, bursts, folded and zero cycles, every emitter kind's start positions,
a ballistic oracle, random kinds in range and repeatable, degenerate keys
giving finite state, and the tool's errors.
usage: sim_test.py KILN_PARTICLE WORK_DIR [SAMPLE_EFFECT_DIR]"""
import glob
import json
import math
import os
import shutil
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []


def write(name, text):
    path = os.path.join(work, name + ".xml")
    with open(path, "w") as f:
        f.write(text)
    return path


def effect(techniques, system=""):
    return "<ParticleSystem>" + system + "".join(techniques) + "</ParticleSystem>"


def technique(body, name="t", extra=""):
    return ("<Technique><name>%s</name><particle_quota>200</particle_quota>%s"
            "<render type=\"Billboard\"/>%s</Technique>") % (name, extra, body)


STILL = "<angle>fixed:0</angle><velocity>fixed:0</velocity><live_time>fixed:100</live_time>"


def emitter(kind, keys, still=True):
    return "<Emitter type=\"%s\">%s%s</Emitter>" % (kind, keys, STILL if still else "")


def run(*args):
    p = subprocess.run([tool, *args], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def sim(path, dt, frames, *extra):
    code, out, err = run("sim", path, "--dt", str(dt), "--frames", str(frames), *extra)
    if code != 0:
        raise SystemExit("FAIL: sim %s exited %d\n%s" % (path, code, err))
    return [json.loads(line) for line in out.splitlines()]


def expect(cond, what, detail=""):
    if not cond:
        failures.append("%s %s" % (what, detail))


def active(frames, t=0):
    return [f["techniques"][t]["active"] for f in frames]


def close(a, b, eps=1e-3):
    return all(abs(x - y) <= eps for x, y in zip(a, b))


# ---------------------------------------------------------------- rates
rate = write("rate", effect([technique(emitter("Point", "<emission_rate>10</emission_rate>"))]))
frames = sim(rate, 0.016, 189, "--cycle")
counts = active(frames)
expect(counts[5] == 0 and counts[6] == 1, "rate 10: first particle in frame 7", counts[:8])
expect(counts[62] == 10, "rate 10: 10 by frame 63", counts[62])
expect(counts[187] == 29, "rate 10: 29 through frame 188", counts[187])
expect(counts[188] == 30, "rate 10: 30 at frame 189 (the fraction carries over the cycle restart)", counts[188])

burst = write("burst", effect([technique(emitter("Point", "<force_emit>true</force_emit><emission_rate>25</emission_rate>"
                                                 "<cycle_time>0.5 3</cycle_time>"))]))
counts = active(sim(burst, 0.05, 60, "--cycle"))
expect(counts[8] == 0 and counts[9] == 25 and counts[-1] == 25, "burst of 25 at 0.5 s, once", counts[:12])

folded = write("folded", effect([technique(emitter("Point", ""))]))
counts = active(sim(folded, 7.5, 1, "--cycle"))
expect(counts == [15], "a 7.5 s frame folds into the 3 s cycle: 1.5 s of rate 10", counts)

zero = write("zero", effect([technique(emitter("Point", "") + emitter("Point", "<force_emit>true</force_emit>"))],
                            "<cycle_total_time>0</cycle_total_time>"))
frames = sim(zero, 0.1, 5, "--cycle")
expect(active(frames) == [10] * 5, "cycle time 0: rate emits nothing, a burst still fires", active(frames))
expect(all(math.isfinite(f["elapsed"]) for f in frames), "cycle time 0 keeps the clock finite")

ends = sim(write("ends", effect([technique(emitter("Point", ""))], "<cycle_total_time>1</cycle_total_time>")), 0.25, 5)
expect([f["ended"] for f in ends] == [False, False, False, True, True], "a copy plays once and ends",
       [f["ended"] for f in ends])

# ---------------------------------------------------------------- start positions
def positions(path, frames, dt=0.1, *extra):
    last = sim(path, dt, frames, "--particles", *extra)[-1]
    return [p["pos"] for p in last["techniques"][0]["particles"]]


one = "<force_emit>false</force_emit><emission_rate>10</emission_rate>"  # one particle a frame at dt 0.1
circle = write("circle", effect([technique(emitter("Circle", one + "<circle_random>false</circle_random>"
                                                   "<circle_step>90</circle_step><circle_x_radius>10</circle_x_radius>"
                                                   "<circle_z_radius>10</circle_z_radius>"))]))
got = positions(circle, 5)
want = [[0, 10, 0], [-10, 0, 0], [0, -10, 0], [10, 0, 0], [0, 10, 0]]  # 90, 180, 270, 360, 90 degrees
expect(len(got) == 5 and all(close(g, w, 0.01) for g, w in zip(got, want)), "Circle step 90", got)

tilted = write("tilted", effect([technique(emitter("Circle", one + "<circle_random>false</circle_random>"
                                                   "<circle_step>90</circle_step><circle_normal>0 -1 0</circle_normal>"
                                                   "<axis_type>1</axis_type><circle_auto_dir>true</circle_auto_dir>"
                                                   "<circle_radius>10</circle_radius>", still=False))]))
last = sim(tilted, 0.1, 1, "--particles")[-1]["techniques"][0]["particles"][0]
# (0, 0, 10) on the X-Z ellipse at 90 degrees, turned to (0, 0, -10), then moved by 30 x 0.1 outwards.
expect(close(last["pos"], [0, 0, -13], 0.01), "an opposite normal turns the ellipse 180 degrees about X", last["pos"])
expect(close([v / 30 for v in last["dir"]], [0, 0, -1], 0.01), "auto direction points outwards", last["dir"])

line = write("line", effect([technique(emitter("Line", one + "<line_direction>10 0 0</line_direction>"
                                               "<increment>4</increment><is_randomized>false</is_randomized>"))]))
got = [p[0] for p in positions(line, 7)]
expect(close(got, [4, 8, 12, 4, 8, 12, 4]), "Line 4, 8, 12 (the overshoot kept)", got)

position = write("position", effect([technique(emitter("Position", one + "<position>1 2 3</position>"
                                                       "<position>-5 0 0</position><pos_random>false</pos_random>"))]))
got = positions(position, 4)
expect(got == [[1, 2, 3], [-5, 0, 0], [1, 2, 3], [-5, 0, 0]], "Position alternates", got)

box = write("box", effect([technique(emitter("Box", "<emission_rate>1000</emission_rate><size>20 40 60</size>"
                                             "<box_dir>0 0 1</box_dir><position>100 0 0</position>"))]))
got = positions(box, 1)
expect(len(got) == 100, "Box: 100 particles", len(got))
expect(all(abs(p[0] - 100) <= 10 + 1e-3 and abs(p[1]) <= 20 + 1e-3 and abs(p[2]) <= 30 + 1e-3 for p in got),
       "Box: inside the half-axes around the emitter", got[:3])
expect(max(abs(p[2]) for p in got) > 20, "Box: spread over the depth", max(abs(p[2]) for p in got))

sphere = write("sphere", effect([technique(emitter("Sphere", "<emission_rate>1000</emission_rate>"
                                                   "<sphere_radius>50</sphere_radius><sphere_aotu_dir>true</sphere_aotu_dir>"
                                                   "<angle>fixed:0</angle><velocity>fixed:0.5</velocity>"
                                                   "<live_time>fixed:100</live_time>", still=False))]))
last = sim(sphere, 0.1, 1, "--particles")[-1]["techniques"][0]["particles"]
radii = [math.sqrt(sum(c * c for c in p["pos"])) for p in last]
expect(len(last) == 100 and all(abs(r - 50) < 0.1 for r in radii), "Sphere: on the surface", radii[:3])
outward = all(sum(p["pos"][k] * p["dir"][k] for k in range(3)) > 0 for p in last)
expect(outward, "Sphere: auto direction points outwards")

# ---------------------------------------------------------------- ballistic oracle
ballistic_body = (emitter("Point", "<force_emit>true</force_emit><emission_rate>1</emission_rate>"
                          "<angle>fixed:0</angle><velocity>fixed:30</velocity><live_time>fixed:5</live_time>", still=False)
                  + "<Affector type=\"LinearForce\"><force_vector>0 -1 0</force_vector><dyn_force>fixed:100</dyn_force>"
                  "</Affector>")
for local, shift in (("1", [0, 0, 0]), ("0", [100, 50, 7])):
    path = write("ballistic" + local, effect([technique(ballistic_body, extra="<is_local>%s</is_local>" % local)]))
    frames = sim(path, 0.125, 8, "--particles", "--at", "100,50,7")
    for n, f in enumerate(frames, 1):
        p = f["techniques"][0]["particles"][0]["pos"]
        want = [30 * 0.125 * n + shift[0], -1.5625 * n * (n + 1) / 2 + shift[1], shift[2]]
        expect(close(p, want, 1e-3), "ballistic is_local %s frame %d" % (local, n), (p, want))
    expect(close(frames[-1]["techniques"][0]["particles"][0]["pos"], [30 + shift[0], -56.25 + shift[1], shift[2]]),
           "ballistic after 8 frames", local)

# ---------------------------------------------------------------- random kinds: in range, repeatable
randoms = write("randoms", effect([technique(
    emitter("Point", "<emission_rate>200</emission_rate><angle>fixed:30</angle><velocity>random:10,20</velocity>"
            "<live_time>random:1,2</live_time><start_color>0 0 0 0</start_color><end_color>1 0.5 1 1</end_color>",
            still=False)
    + "<Affector type=\"Randomiser\"><max_deviation>0.1 0.1 0.1</max_deviation></Affector>"
    + "<Affector type=\"TextureAnimator\"><row_num>2</row_num><col_num>4</col_num><random_start>true</random_start>"
      "<amin_type>0</amin_type></Affector>")])) 
a = sim(randoms, 0.05, 20, "--particles", "--seed", "11")
b = sim(randoms, 0.05, 20, "--particles", "--seed", "11")
c = sim(randoms, 0.05, 20, "--particles", "--seed", "12")
expect(a == b, "one seed gives identical output")
expect(a != c, "another seed gives other output")
first = a[0]["techniques"][0]["particles"]
expect(len(first) == 10, "200 a second at 0.05 s: 10", len(first))
for p in first:
    speed = math.sqrt(sum(v * v for v in p["dir"]))
    expect(9 <= speed <= 21, "speed in the random range (plus the jitter)", speed)
    expect(1 - 0.05 <= p["ttl"] < 2, "life in the random range", p["ttl"])
    col = p["colour"]
    expect(0 <= col[0] < 1 and 0 <= col[1] < 0.5 and 0 <= col[3] < 1, "colour between start and end", col)
    u0, v0, u1, v1 = p["uv"]
    expect(u0 in (0, 0.25, 0.5, 0.75) and v0 in (0, 0.5) and close([u1 - u0, v1 - v0], [0.25, 0.5]),
           "a frame of the 2 x 4 grid", p["uv"])

# ---------------------------------------------------------------- degenerate keys never stop the effect
degenerate = write("degenerate", effect([technique(
    emitter("Point", "<direction>0 0 0</direction><emission_rate>-5</emission_rate>", still=False)
    + emitter("Point", "<emission_rate>1e12</emission_rate><live_time>fixed:0</live_time>", still=False)
    + emitter("Line", "<is_randomized>false</is_randomized><increment>-3</increment>", still=False)
    + emitter("Circle", "<circle_normal>0 0 0</circle_normal><circle_radius>0</circle_radius>"
              "<circle_auto_dir>true</circle_auto_dir>", still=False)
    + emitter("Sphere", "<sphere_radius>0</sphere_radius><sphere_aotu_dir>true</sphere_aotu_dir>", still=False)
    + emitter("Box", "<box_dir>0 0 0</box_dir><size>0 0 0</size>", still=False)
    + emitter("Position", "<position_list>|||</position_list>", still=False)
    + "<Affector type=\"TextureAnimator\"><row_num>0</row_num><col_num>-3</col_num><time_step>0</time_step>"
      "<start_frame>-7</start_frame></Affector>"
    + "<Affector type=\"TextureAnimator\"><anim_num>0</anim_num><time_step>-1</time_step></Affector>"
    + "<Affector type=\"Elasticity\"><offset_radius>0</offset_radius><time_start>0</time_start></Affector>"
    + "<Affector type=\"Suction\"><suction_cv>true</suction_cv><suction_pos>0 0 0</suction_pos></Affector>"
    + "<Affector type=\"Deflector\"><plane_normal>0 0 0</plane_normal></Affector>"
    + "<Affector type=\"Vortex\"><vortex_vec>0 0 0</vortex_vec></Affector>"
    + "<Affector type=\"Colour\"><time_colour>0.5 1 0 0 1</time_colour></Affector>"
    + "<Affector type=\"Rotation\"><rot_speed>fixed:-1000</rot_speed></Affector>"
    + "<Affector type=\"Scale\"><scale_xyz>fixed:-500</scale_xyz><is_all_scale>true</is_all_scale></Affector>",
    extra="<particle_quota>500</particle_quota>")], "<cycle_total_time>0.5</cycle_total_time>"))


def finite(value):
    if isinstance(value, list):
        return all(finite(v) for v in value)
    return value is not None and math.isfinite(value)


frames = sim(degenerate, 0.1, 30, "--particles", "--cycle")
seen = 0
for f in frames:
    for p in f["techniques"][0]["particles"]:
        seen += 1
        for key in ("pos", "dir", "ttl", "colour", "size", "rot", "uv"):
            expect(finite(p[key]), "degenerate keys: finite " + key, p)
        expect(0 <= p["rot"] < 360, "rotation in [0, 360)", p["rot"])
        expect(min(p["size"]) >= 0, "sizes never negative", p["size"])
expect(seen > 0 and max(active(frames[-5:])) > 0, "degenerate keys: the effect keeps running", active(frames))

# ---------------------------------------------------------------- the tool's errors
code, out, err = run("sim", rate, "--frames", "3")
expect(code == 2 and "usage" in err, "a missing --dt prints the usage and exits 2", (code, err))
for bad in (["--dt", "x", "--frames", "3"], ["--dt", "0.1", "--frames", "-1"], ["--dt", "0.1", "--frames", "2", "--at", "1,2"],
            ["--dt", "0.1", "--frames", "2", "--seed", "4294967296"], ["--dt", "0.1", "--frames", "2", "--bogus"]):
    code, out, err = run("sim", rate, *bad)
    expect(code == 2 and "usage" in err and out == "", "malformed %s exits 2" % bad, (code, err))
code, out, err = run("sim", os.path.join(work, "missing.xml"), "--dt", "0.1", "--frames", "2")
expect(code == 1 and "cannot read" in err, "an unreadable file exits 1", (code, err))
broken = write("broken", "<ParticleSystem><Technique></ParticleSystem>")
code, out, err = run("sim", broken, "--dt", "0.1", "--frames", "2")
expect(code == 1 and "parse error" in err and "{" not in out, "an unparsable file exits 1 with the reader's message", (code, err))
with open(rate) as f:
    unknown = write("unknown_renderer", f.read().replace('type="Billboard"', 'type="NoSuchRenderer"'))
code, out, err = run("sim", unknown, "--dt", "0.1", "--frames", "2")
expect("renderer type \"NoSuchRenderer\" is not registered; it runs as the renderer base" in err,
       "an unregistered renderer is said on stderr", err)
code, out, err = run("sim", rate, "--dt", "0.1", "--frames", "2")
expect("not registered" not in err, "a registered renderer is not reported", err)
bare = write("bare", effect(["<Technique><name>quiet</name>" + emitter("Point", "") + "</Technique>"]))
code, out, err = run("sim", bare, "--dt", "0.1", "--frames", "3")
expect(code == 0 and "technique \"quiet\" has no renderer" in err and '"active":0' in out,
       "a technique without a renderer is said on stderr and stays empty", (code, err))
code, out, err = run("--help")
for key in ("cycle_start", "cycle_end", "color", "box_width", "circle_radius", "max_deviation_x"):
    expect(key in out, "--help lists " + key)

# ---------------------------------------------------------------- the sample's effects use every kind
if len(sys.argv) > 3:
    import xml.etree.ElementTree as ET
    used = set()
    for path in glob.glob(os.path.join(sys.argv[3], "*.xml")):
        for element in ET.parse(path).iter():
            if element.tag in ("Emitter", "Affector") and "type" in element.attrib:
                used.add(element.attrib["type"])
    every = {"Circle", "Box", "Point", "Line", "Position", "Sphere", "Colour", "LinearForce", "Randomiser",
             "Rotation", "Scale", "TextureAnimator", "PathFollower", "Elasticity", "Deflector", "Vortex", "Suction"}
    expect(every <= used, "the sample's effects use every kind", sorted(every - used))
    # Each run with a renderer named in every technique, so that it simulates.
    ran = 0
    for path in glob.glob(os.path.join(sys.argv[3], "*.xml")):
        with open(path) as f:
            text = f.read().replace("<Technique>", "<Technique><render type=\"Billboard\"/>")
        frames = sim(write("sample_" + os.path.basename(path)[:-4], text), 0.05, 100, "--cycle", "--particles")
        ran += sum(t["active"] for f in frames for t in f["techniques"])
        for f in frames:
            for t in f["techniques"]:
                for p in t.get("particles", []):
                    expect(finite([p[k] for k in ("pos", "dir", "ttl", "colour", "size", "rot", "uv")]),
                           "sample %s stays finite" % os.path.basename(path))
    expect(ran > 0, "the sample's effects emit")

if failures:
    print("FAIL:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("sim_test: all passed")
