#!/usr/bin/env python3
"""kiln-host --trace: the file parses, events nest per thread, phases cover the frame."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HOST = sys.argv.pop(1)


def run(tmp, *args, timeout=120):
    base = ["--external", os.path.join(tmp, "ext"), "--writable", os.path.join(tmp, "wr")]
    return subprocess.run([HOST, *base, *args], capture_output=True, text=True, timeout=timeout)


def nest_violations(events):
    """Events of one thread that overlap another without lying inside it."""
    bad = []
    stack = []
    for e in sorted(events, key=lambda e: (e["ts_ns"], -e["dur_ns"])):
        end = e["ts_ns"] + e["dur_ns"]
        while stack and stack[-1][1] <= e["ts_ns"]:
            stack.pop()
        if stack and end > stack[-1][1]:
            bad.append((stack[-1][0]["name"], e["name"]))
        stack.append((e, end))
    return bad


class Trace(unittest.TestCase):
    def test_fixed_clock_trace_of_100_frames(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "trace.json")
            # The first iteration's delta is 0 and draws nothing.
            p = run(tmp, "--frames", "101", "--fixed-dt", "0.016", "--trace", path, "--fail-on-lua-error")
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            with open(path) as f:
                trace = json.load(f)
        events = trace["traceEvents"]
        names = {e["tid"]: e["args"]["name"] for e in events if e["ph"] == "M" and e["name"] == "thread_name"}
        self.assertIn("main", names.values())
        self.assertIn("render", names.values())
        self.assertIn("res loader", names.values())
        complete = [e for e in events if e["ph"] == "X"]
        by_thread = {}
        for e in complete:
            self.assertGreaterEqual(e["ts"], 0, e)
            self.assertGreaterEqual(e["dur"], 0, e)
            self.assertIn(e["tid"], names, e)
            # Times are microseconds with nanosecond decimals: compare them whole.
            e["ts_ns"], e["dur_ns"] = round(e["ts"] * 1000), round(e["dur"] * 1000)
            by_thread.setdefault(e["tid"], []).append(e)
        for tid, evs in by_thread.items():
            self.assertEqual(nest_violations(evs), [], names[tid])

        main = next(t for t, n in names.items() if n == "main")
        render = next(t for t, n in names.items() if n == "render")
        frames = [e for e in by_thread[main] if e["name"] == "frame"]
        self.assertEqual(len(frames), 100)
        phases = {"events", "script Update", "scheduler", "after update", "pacing", "present wait", "visit/draw"}
        for frame in frames:
            begin, end = frame["ts_ns"], frame["ts_ns"] + frame["dur_ns"]
            inside = [e for e in by_thread[main]
                      if e["name"] in phases and begin <= e["ts_ns"] and e["ts_ns"] + e["dur_ns"] <= end]
            self.assertEqual(sorted(e["name"] for e in inside), sorted(phases))
            total = sum(e["dur_ns"] for e in inside)
            self.assertLessEqual(abs(total - frame["dur_ns"]), 0.05 * frame["dur_ns"], frame)
        self.assertTrue(any(e["name"] == "actions" for e in by_thread[main]))
        self.assertEqual(len([e for e in by_thread[render] if e["name"] == "present"]), 100)
        self.assertTrue(any(e["name"] == "batch" and e["args"]["bytes"] > 0 for e in by_thread[render]))
        loads = [e for e in complete if e["name"].startswith("load ")]
        self.assertTrue(loads and all("bytes" in e["args"] for e in loads))

        summary = [l for l in p.stdout.splitlines() if l.startswith("kiln-host: trace: ")]
        self.assertEqual(len(summary), 1, p.stdout)
        self.assertRegex(summary[0], r"trace: 100 frame\(s\); main median [0-9.]+ ms, p95 [0-9.]+ ms, max [0-9.]+ ms; "
                                     r"render 100 frame\(s\), median [0-9.]+ ms")

    def test_unwritable_trace_file_exits_2_at_start(self):
        with tempfile.TemporaryDirectory() as tmp:
            p = run(tmp, "--frames", "5", "--fixed-dt", "0.016", "--trace", os.path.join(tmp, "missing", "t.json"))
            self.assertEqual(p.returncode, 2)
            self.assertIn("cannot write the trace file", p.stderr)
            self.assertNotIn("Start", p.stdout.splitlines())


if __name__ == "__main__":
    unittest.main()
