#!/usr/bin/env python3
"""Writes particle scripts with Python's xml.etree for the round-trip test,
each beside a JSON file of the values it holds at full precision.

usage: make_scripts.py OUT_DIR [COUNT]

The scripts use the kinds the tests register: emitter "Count", affectors
"WeightZero" and "WeightFive", renderer "Record"."""
import json
import os
import random
import sys
import xml.etree.ElementTree as ET


def num(rng, low, high):
    return rng.uniform(low, high)


def text(v):
    return repr(round(v, 6))


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20)
    for n in range(count):
        expect = {"techniques": []}
        root = ET.Element("ParticleSystem" if n % 2 == 0 else "Effect")
        if n % 3 == 0:
            root.set("is_cycle", "false")
            expect["is_cycle"] = False
        else:
            expect["is_cycle"] = True
        cycle = num(rng, 0.5, 9)
        ET.SubElement(root, "cycle_total_time").text = text(cycle)
        expect["cycle_total_time"] = cycle
        st = num(rng, 0.1, 4)
        ET.SubElement(root, "scale_time").text = text(st)
        expect["scale_time"] = st
        sp = num(rng, 0.1, 4)
        ET.SubElement(root, "SCALE_SPEED").text = text(sp)  # keys match case-insensitively
        expect["scale_speed"] = sp
        for t in range(rng.randint(1, 3)):
            tech = ET.SubElement(root, "Technique")
            te = {"name": "tech%d" % t}
            ET.SubElement(tech, "name").text = te["name"]
            quota = rng.randint(1, 300)
            ET.SubElement(tech, "particle_quota").text = str(quota)
            te["particle_quota"] = quota
            pos = [num(rng, -50, 50) for _ in range(3)]
            ET.SubElement(tech, "tech_pos").text = " ".join(text(v) for v in pos)
            te["tech_pos"] = pos
            w = num(rng, 1, 100)
            ET.SubElement(tech, "default_width").text = text(w)
            te["default_width"] = w
            ET.SubElement(tech, "is_local").text = str(rng.randint(0, 1))
            render = ET.SubElement(tech, "render", type="Record")
            ET.SubElement(render, "texture_name").text = "tex%d.png" % t
            te["emitters"] = []
            for e in range(rng.randint(1, 3)):
                em = ET.SubElement(tech, "Emitter", type="Count")
                ee = {}
                rate = num(rng, 1, 100)
                ET.SubElement(em, "emission_rate").text = text(rate)
                ee["emission_rate"] = rate
                epos = [num(rng, -10, 10) for _ in range(3)]
                ET.SubElement(em, "position").text = " ".join(text(v) for v in epos)
                ee["position"] = epos
                kind = rng.choice(["fixed", "random", "curve", "text"])
                if kind == "fixed":
                    v = num(rng, 0, 10)
                    d = ET.SubElement(em, "dyn", dyn_type="fixed", type="live_time")
                    ET.SubElement(d, "value").text = text(v)
                    ee["live_time"] = {"fixed": v}
                elif kind == "random":
                    lo, hi = sorted((num(rng, 0, 10), num(rng, 0, 10)))
                    d = ET.SubElement(em, "dyn", dyn_type="random", type="live_time")
                    ET.SubElement(d, "min").text = text(lo)
                    ET.SubElement(d, "max").text = text(hi)
                    ee["live_time"] = {"random": [lo, hi]}
                elif kind == "curve":
                    pts = sorted([round(rng.random(), 3), num(rng, 0, 10)] for _ in range(3))
                    d = ET.SubElement(em, "dyn", dyn_type="curve_linear", type="live_time")
                    ET.SubElement(d, "point_list").text = "|".join("%s %s" % (text(x), text(y)) for x, y in pts)
                    ee["live_time"] = {"curve": pts}
                else:
                    v = num(rng, 0, 10)
                    ET.SubElement(em, "live_time").text = "fixed:" + text(v)
                    ee["live_time"] = {"fixed": v}
                te["emitters"].append(ee)
            for a in range(rng.randint(0, 3)):
                ET.SubElement(tech, "Affector", type=rng.choice(["WeightZero", "WeightFive"]))
            expect["techniques"].append(te)
        base = os.path.join(out, "script%02d" % n)
        ET.ElementTree(root).write(base + ".xml", encoding="utf-8", xml_declaration=True)
        with open(base + ".json", "w") as f:
            json.dump(expect, f)


if __name__ == "__main__":
    main()
