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
            (["--save-at", ""], "--save-at"),
            (["--save-every", "2"], "need --save-frames"),
            (["--save-at", "3"], "need --save-frames"),
            (["--save-frames", "/etc/hostname/frames"], "--save-frames directory"),
            (["--events", HERE], "not a regular file"),
            (["--script-timeout", "0"], "--script-timeout"),
            (["--script-timeout", "x"], "--script-timeout"),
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
            ("1 battery 1e39\n", "line 1"),
            ("1 battery 1e999\n", "line 1"),
            ("1 quit # comment\n2 network 4 # wifi\n3 battery x # x\n", "line 3"),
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

    def run_in(self, cwd, *args):
        p = subprocess.run([HOST, *args], capture_output=True, text=True, timeout=60, cwd=cwd)
        return p.returncode, p.stdout, p.stderr

    def test_relative_directories_find_the_same_packaged_version(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "assets/scripts"))
            with open(os.path.join(tmp, "assets/Version.xml"), "w") as f:
                f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                        '<VersionFile maxVersion="3" cfgVersion="30" mapVersion="31" appVersion="1.0.5">'
                        '<infoList/></VersionFile>\n')
            with open(os.path.join(tmp, "assets/scripts/main.lua"), "w") as f:
                f.write("function Start() local vm = VersionManager:getInstance() vm:InitLocalFiles()\n"
                        "  print('local cfg version ' .. vm:GetLocalMaxCfgVersion()) end\n"
                        "function Update() end\nfunction Stop() end\n")
            found = []
            for assets, ext, wr in (("assets", "ext1", "wr1"),
                                    (os.path.join(tmp, "assets"), os.path.join(tmp, "ext2"), os.path.join(tmp, "wr2"))):
                rc, out, err = self.run_in(tmp, "--assets", assets, "--external", ext, "--writable", wr,
                                           "--frames", "2", "--fixed-dt", "0.016", "--fail-on-lua-error")
                self.assertEqual(rc, 0, out + err)
                self.assertNotIn("assets/assets", out)
                found.append([l for l in out.splitlines() if l.startswith("local cfg version")])
            self.assertEqual(found[0], ["local cfg version 30"])
            self.assertEqual(found[0], found[1])

    def test_modules_never_come_from_the_working_directory(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "assets/scripts"))
            for name in ("main.lua", "lib/main.lua"):
                os.makedirs(os.path.dirname(os.path.join(tmp, name)) or tmp, exist_ok=True)
                with open(os.path.join(tmp, name), "w") as f:
                    f.write("print('ran from the working directory')\n")
            with open(os.path.join(tmp, "main.so"), "w") as f:
                f.write("not a library")
            env = dict(os.environ, LUA_PATH=os.path.join(tmp, "lib/?.lua"), LUA_CPATH=os.path.join(tmp, "?.so"))
            p = subprocess.run([HOST, "--assets", "assets", "--external", "e", "--writable", "w", "--frames", "2",
                                "--fixed-dt", "0.016"], capture_output=True, text=True, timeout=60, cwd=tmp, env=env)
            self.assertNotIn("ran from the working directory", p.stdout)
            self.assertIn("module 'main' not found", p.stdout)
            self.assertNotIn("main.so", p.stdout)

    def test_an_empty_main_is_a_valid_script(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "assets/scripts"))
            open(os.path.join(tmp, "assets/scripts/main.lua"), "w").close()
            rc, out, err = self.run_in(tmp, "--assets", "assets", "--external", "e", "--writable", "w",
                                       "--frames", "5", "--fixed-dt", "0.016")
            self.assertEqual(rc, 0, out + err)
            self.assertNotIn("module 'main' not found", out)
            self.assertEqual(sum("'Update' is not a function" in l for l in out.splitlines()), 1, out)

    def test_events_file_limits_and_comments(self):
        with tempfile.TemporaryDirectory() as tmp:
            big = os.path.join(tmp, "big.txt")
            with open(big, "w") as f:
                f.write("# padding\n" * (16 * 1024 * 1024 // 10 + 1))
            rc, _, err = run("--assets", os.path.join(HERE, "host/hello"), "--events", big, "--frames", "1")
            self.assertEqual(rc, 2, err)
            self.assertIn("larger than 16 MiB", err)
            commented = os.path.join(tmp, "commented.txt")
            with open(commented, "w") as f:
                f.write("# the script's events\n1 network 4   # wifi\n2 quit # done\n")
            rc, out, err = run("--assets", os.path.join(HERE, "host/hello"), "--events", commented,
                               "--frames", "10", "--fixed-dt", "0.016")
            self.assertEqual(rc, 0, out + err)

    def test_a_frame_that_cannot_be_saved_fails_the_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            frames = os.path.join(tmp, "frames")
            os.makedirs(os.path.join(frames, "frame_000002.png"))  # a directory where a frame goes
            rc, out, err = run("--assets", os.path.join(HERE, "host/hello"), "--frames", "4", "--fixed-dt", "0.016",
                               "--save-frames", frames)
            self.assertEqual(rc, 1, out + err)
            self.assertEqual(sum("cannot save frames" in l for l in out.splitlines()), 1, out)
            self.assertIn("Is a directory", out)
            self.assertEqual([n for n in os.listdir(frames) if n.endswith(".part")], [])
            self.assertTrue(os.path.exists(os.path.join(frames, "frame_000001.png")))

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
            self.assertEqual(p.returncode, 143)
            self.assertIn("event: Stop", out)

    def start_looping(self, where, tmp, *extra):
        """Starts the looping script; returns the process and a wait(text) for a line of its output."""
        import threading
        env = dict(os.environ, KILN_LOOP_AT=where)
        p = subprocess.Popen([HOST, "--assets", os.path.join(HERE, "host/looping"), "--external",
                              os.path.join(tmp, "e"), "--writable", os.path.join(tmp, "w"), *extra],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        lines = []
        seen = threading.Condition()

        def read():
            for line in p.stdout:
                with seen:
                    lines.append(line)
                    seen.notify_all()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()

        def wait(text, timeout=30):
            with seen:
                ok = seen.wait_for(lambda: any(text in l for l in lines), timeout)
            self.assertTrue(ok, "no '%s' in: %s" % (text, "".join(lines)))

        def finish(timeout=20):
            p.wait(timeout=timeout)
            reader.join(timeout)
            return "".join(lines)

        return p, wait, finish

    def test_a_stop_signal_interrupts_a_script_that_never_returns(self):
        import signal
        cases = [
            ("top", signal.SIGINT, 130),
            ("start", signal.SIGTERM, 143),
            ("update", signal.SIGINT, 130),
            ("pcall", signal.SIGTERM, 143),
        ]
        for where, sig, code in cases:
            with self.subTest(where=where), tempfile.TemporaryDirectory() as tmp:
                p, wait, finish = self.start_looping(where, tmp)
                try:
                    wait("looping in " + where)
                    p.send_signal(sig)
                    out = finish()
                finally:
                    p.kill()
                self.assertEqual(p.returncode, code, out)
                self.assertIn("interrupted", out)
                self.assertIn("Stop", out, "the engine ends the orderly way")

    def test_a_second_signal_exits_at_once(self):
        import signal
        with tempfile.TemporaryDirectory() as tmp:
            p, wait, finish = self.start_looping("stop", tmp)
            try:
                wait("frame 2")
                p.send_signal(signal.SIGINT)
                wait("looping in stop")
                p.send_signal(signal.SIGINT)
                out = finish()
            finally:
                p.kill()
            self.assertEqual(p.returncode, 130, out)

    def test_script_timeout_interrupts_one_long_call(self):
        with tempfile.TemporaryDirectory() as tmp:
            p, _, finish = self.start_looping("timeout", tmp, "--frames", "5", "--fixed-dt", "0.016",
                                              "--script-timeout", "0.3", "--fail-on-lua-error")
            try:
                out = finish(60)
            finally:
                p.kill()
            self.assertEqual(p.returncode, 1, out)
            errors = [l for l in out.splitlines() if l.startswith("[LUA ERROR]") and "interrupted" in l]
            self.assertEqual(len(errors), 2, out)
            self.assertIn("frame 4", out, "the run goes on after an interrupted call")
            self.assertIn("Stop", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
