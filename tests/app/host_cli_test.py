#!/usr/bin/env python3
"""kiln-host's command line, events and exit codes, run as a real process."""
import os
import subprocess
import sys
import tempfile
import unittest

HOST = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))


def run(*args, timeout=60):
    with tempfile.TemporaryDirectory() as tmp:
        base = ["--external", os.path.join(tmp, "ext"), "--writable", os.path.join(tmp, "wr")]
        p = subprocess.run([HOST, *base, *args], capture_output=True, text=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr


class HostCommandLine(unittest.TestCase):
    def test_start_once_then_update_arguments(self):
        rc, out, err = run("--assets", os.path.join(HERE, "host/hello"), "--frames", "5", "--fixed-dt", "0.016")
        self.assertEqual(rc, 0, err)
        lines = [l for l in out.splitlines() if l.startswith(("Start", "Update"))]
        self.assertEqual(lines[0], "Start")
        self.assertEqual(lines.count("Start"), 1)
        updates = [l.split() for l in lines[1:]]
        # The first iteration's delta is 0 and is skipped; the rest run with dt 0.016.
        self.assertEqual(len(updates), 4)
        for i, (_, now, dt) in enumerate(updates):
            self.assertEqual(dt, "0.016")
            self.assertAlmostEqual(float(now), 0.016 * (i + 2), places=3)

    def test_events_reach_the_scripts_in_order(self):
        rc, out, err = run("--assets", os.path.join(HERE, "host/events"), "--fixed-dt", "0.016",
                           "--events", os.path.join(HERE, "host/events/events.txt"), "--fail-on-lua-error",
                           "--frames", "100")
        self.assertEqual(rc, 0, out + err)
        seq = [l for l in out.splitlines() if l.startswith("sequence: ")][0][len("sequence: "):].split(",")
        self.assertEqual(seq[0], "Start")
        expected_order = ["OnNetworkChange 4", "OnBatteryChange 0.75", "Deactive", "OnNetworkChange 1",
                          "BeforeActive", "Stop"]
        positions = [seq.index(e) for e in expected_order]
        self.assertEqual(positions, sorted(positions), seq)
        between = seq[seq.index("Deactive"):seq.index("BeforeActive")]
        self.assertNotIn("Update", between)
        self.assertIn("Update", seq[seq.index("BeforeActive"):])
        self.assertEqual(seq[-1], "Stop")

    def test_script_error_fails_only_when_asked(self):
        assets = os.path.join(HERE, "host/error")
        rc, out, _ = run("--assets", assets, "--frames", "2", "--fixed-dt", "0.016")
        self.assertEqual(rc, 0)
        self.assertIn("[LUA ERROR]", out)
        rc, _, err = run("--assets", assets, "--frames", "2", "--fixed-dt", "0.016", "--fail-on-lua-error")
        self.assertEqual(rc, 1)
        self.assertIn("script error", err)

    def test_bad_command_lines_exit_2(self):
        cases = [
            (["--frames", "abc"], "--frames"),
            (["--frames", "-1"], "--frames"),
            (["--size", "100"], "--size"),
            (["--size", "0x10"], "--size"),
            (["--fixed-dt", "nan"], "--fixed-dt"),
            (["--bogus"], "unknown option"),
            (["--assets"], "needs a value"),
            (["--assets", "/nonexistent/kiln/assets"], "does not exist"),
            (["--events", "/nonexistent/events.txt"], "events file"),
            (["--save-every", "2", "--save-at", "3"], "exclude"),
            (["--font-metrics", "tiny"], "--font-metrics"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                rc, _, err = run("--frames", "1", *args)
                self.assertEqual(rc, 2, err)
                self.assertIn(message, err)

    def test_bad_event_lines_exit_2_with_their_line_number(self):
        cases = [
            ("1 background\nfoo quit\n", "line 2"),
            ("1 network\n", "line 1"),
            ("# comment\n\n3 battery full\n", "line 3"),
            ("1 explode\n", "line 1"),
            ("1 quit now\n", "line 1"),
            ("1 touch-began 1 10\n", "line 1"),
            ("1 touch-began 1 10 20\n2 touch-moved x 1 2\n", "line 2"),
        ]
        for text, where in cases:
            with self.subTest(text=text), tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
                f.write(text)
                f.flush()
                try:
                    rc, out, err = run("--assets", os.path.join(HERE, "host/hello"), "--events", f.name,
                                       "--frames", "3", "--fixed-dt", "0.016")
                finally:
                    os.unlink(f.name)
                self.assertEqual(rc, 2, err)
                self.assertIn(where, err)
                self.assertNotIn("Start", out, "start-up stops before the launch")

    def test_help(self):
        p = subprocess.run([HOST, "--help"], capture_output=True, text=True, timeout=10)
        self.assertEqual(p.returncode, 0)
        self.assertIn("--fixed-dt", p.stdout)

    def test_sigterm_ends_the_engine_in_order(self):
        import signal
        import time
        with tempfile.TemporaryDirectory() as tmp:
            p = subprocess.Popen([HOST, "--assets", os.path.join(HERE, "host/events"), "--external",
                                  os.path.join(tmp, "e"), "--writable", os.path.join(tmp, "w")],
                                 stdout=subprocess.PIPE, text=True)
            time.sleep(0.5)
            p.send_signal(signal.SIGTERM)
            out, _ = p.communicate(timeout=20)
            self.assertEqual(p.returncode, 0)
            self.assertIn("event: Stop", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
