#!/usr/bin/env python3
"""kiln-host --window under Xvfb (started here on a free display): input
becomes host events, F12 saves the frame the headless host draws, resizing
runs the design-resolution policy again, P pauses, closing quits with 0."""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HOST = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "window")
SIZE = "640x360"


def free_display():
    for n in range(140, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise RuntimeError("no free X display number")


class Output:
    """Collects a process's standard output lines as they arrive."""

    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_for(self, pattern, timeout=20, start=0):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines[start:]:
                    m = re.search(pattern, line)
                    if m:
                        return m
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no line matching {pattern!r} in:\n" + "\n".join(self.lines[-40:]))
                self.cond.wait(left)

    def mark(self):
        with self.cond:
            return len(self.lines)


def send_close(display, window):
    """What a window manager's close button does: WM_DELETE_WINDOW."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    d = x.XOpenDisplay(f":{display}".encode())
    assert d, "cannot open the test display"
    ev = ClientMessage()
    ev.type = 33  # ClientMessage
    ev.window = window
    ev.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.format = 32
    ev.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, window, 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)


class EventsFile(unittest.TestCase):
    """The events file's back and touch lines take the window's path, headless."""

    def test_back_and_touches(self):
        with tempfile.TemporaryDirectory() as tmp:
            events = os.path.join(tmp, "events.txt")
            with open(events, "w") as f:
                f.write("3 back\n4 touch-began 0 10 20.5\n5 touch-moved 0 12 22\n6 touch-ended 0 12 22\n"
                        "6 touch-began 1 300 40\n7 touch-ended 1 300 40\n")
            r = subprocess.run([HOST, "--assets", ASSETS, "--external", os.path.join(tmp, "e"), "--writable",
                                os.path.join(tmp, "w"), "--fixed-dt", "0.016", "--frames", "10", "--events", events,
                                "--fail-on-lua-error"], capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            lines = r.stdout.splitlines()
            self.assertEqual(lines.count("window-test: keypad backClicked"), 1)
            self.assertIn("window-test: keypad enabled true false", lines)
            self.assertFalse([l for l in lines if "key events off" in l])
            touches = [l for l in lines if l.startswith("kiln-host: touch-")]
            self.assertEqual(touches, ["kiln-host: touch-began 0 10 20.5", "kiln-host: touch-moved 0 12 22",
                                       "kiln-host: touch-ended 0 12 22", "kiln-host: touch-began 1 300 40",
                                       "kiln-host: touch-ended 1 300 40"])

    def test_bad_touch_and_back_lines_exit_2(self):
        for line in ("1 touch-began 0 10", "1 touch-began -1 10 10", "1 touch-moved 0 x 10", "1 back now",
                     "1 touch-ended 0 10 nan"):
            with self.subTest(line=line), tempfile.TemporaryDirectory() as tmp:
                events = os.path.join(tmp, "events.txt")
                with open(events, "w") as f:
                    f.write(line + "\n")
                r = subprocess.run([HOST, "--assets", ASSETS, "--external", os.path.join(tmp, "e"), "--writable",
                                    os.path.join(tmp, "w"), "--frames", "2", "--events", events],
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn("line 1", r.stderr)


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "needs xvfb and xdotool (tools/install-deps.sh)")
class Window(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = free_display()
        cls.xvfb = subprocess.Popen(["Xvfb", f":{cls.display}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not os.path.exists(f"/tmp/.X11-unix/X{cls.display}"):
            if time.monotonic() > deadline or cls.xvfb.poll() is not None:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.05)
        cls.env = dict(os.environ, DISPLAY=f":{cls.display}")

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        try:
            cls.xvfb.wait(10)
        except subprocess.TimeoutExpired:
            cls.xvfb.kill()
            cls.xvfb.wait()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=15,
                              check=True).stdout.strip()

    def start_host(self, tmp, *extra, assets=ASSETS):
        args = [HOST, "--assets", assets, "--external", os.path.join(tmp, "ext"), "--writable",
                os.path.join(tmp, "wr"), "--window", "--size", SIZE, "--fixed-dt", "0.016", "--fail-on-lua-error",
                *extra]
        # Snapshots without --save-frames go to the working directory.
        p = subprocess.Popen(args, env=self.env, cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True)
        self.addCleanup(p.stdout.close)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        out = Output(p.stdout)
        out.wait_for(r"^window-test: Start")
        window = int(self.xdotool("search", "--sync", "--name", "^Kiln$").split()[0])
        return p, out, window

    def test_input_snapshot_resize_pause_and_close(self):
        with tempfile.TemporaryDirectory() as tmp:
            frames = os.path.join(tmp, "frames")
            p, out, window = self.start_host(tmp, "--save-frames", frames, "--save-at", "999999")
            w = str(window)
            self.xdotool("windowfocus", "--sync", w)

            # Mouse buttons are touches 0 (left) and 1 (right) in frame pixels.
            self.xdotool("mousemove", "--window", w, "100", "50", "mousedown", "1")
            self.xdotool("mousemove", "--window", w, "130", "60", "mouseup", "1")
            out.wait_for(r"kiln-host: touch-began 0 100 50$")
            out.wait_for(r"kiln-host: touch-moved 0 130 60$")
            out.wait_for(r"kiln-host: touch-ended 0 130 60$")
            self.xdotool("mousemove", "--window", w, "20", "30", "click", "3")
            out.wait_for(r"kiln-host: touch-began 1 20 30$")
            out.wait_for(r"kiln-host: touch-ended 1 20 30$")

            # Escape is the back key, delivered to the script's keypad listener.
            self.xdotool("key", "Escape")
            out.wait_for(r"^window-test: keypad backClicked$")

            # F12 saves the next frame; the headless host draws the same pixels.
            self.xdotool("key", "F12")
            m = out.wait_for(r"kiln-host: saved frame (\d+) as (\S+)$")
            frame, snapshot = int(m.group(1)), m.group(2)
            self.assertEqual(os.path.dirname(snapshot), frames)
            self.assertTrue(os.path.exists(snapshot))

            # P pauses and resumes as background and foreground do.
            self.xdotool("key", "p")
            out.wait_for(r"^window-test: Deactive$")
            self.xdotool("key", "p")
            out.wait_for(r"^window-test: BeforeActive$")

            # A new window size runs the adaptive policy again: 800x600 keeps its pixels.
            self.xdotool("windowsize", "--sync", w, "800", "600")
            out.wait_for(r"kiln-host: the window is 800x600; visible size 800x600$")
            out.wait_for(r"^window-test: visible 800x600$")

            mark = out.mark()
            send_close(self.display, window)
            p.wait(20)
            self.assertEqual(p.returncode, 0, "\n".join(out.lines[-30:]))
            out.thread.join(5)
            out.wait_for(r"^window-test: Stop one", start=mark)

            headless = os.path.join(tmp, "headless")
            r = subprocess.run([HOST, "--assets", ASSETS, "--external", os.path.join(tmp, "ext2"), "--writable",
                                os.path.join(tmp, "wr2"), "--size", SIZE, "--fixed-dt", "0.016",
                                "--frames", str(frame + 1), "--save-frames", headless, "--save-at", str(frame)],
                               capture_output=True, text=True, timeout=60, env={k: v for k, v in os.environ.items()
                                                                               if k != "DISPLAY"})
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            reference = os.path.join(headless, "frame_%06d.png" % frame)
            diff = subprocess.run(["compare", "-metric", "AE", snapshot, reference, "null:"], capture_output=True,
                                  text=True, timeout=30)
            self.assertEqual(diff.stderr.strip(), "0", (snapshot, reference))

    def test_f5_restarts_the_launch_with_the_edited_script(self):
        with tempfile.TemporaryDirectory() as tmp:
            assets = os.path.join(tmp, "assets")
            shutil.copytree(ASSETS, assets)
            p, out, window = self.start_host(tmp, assets=assets)
            main = os.path.join(assets, "scripts", "main.lua")
            with open(main) as f:
                text = f.read()
            with open(main, "w") as f:
                f.write(text.replace('VERSION = "one"', 'VERSION = "two"'))
            self.xdotool("windowfocus", "--sync", str(window))
            self.xdotool("key", "F5")
            out.wait_for(r"^window-test: Stop one after \d+ frames$")
            out.wait_for(r"^kiln-host: restarting the launch$")
            out.wait_for(r"^window-test: Start two$")
            # The restarted engine draws and takes input in the same window.
            self.xdotool("key", "Escape")
            out.wait_for(r"^window-test: keypad backClicked$", start=out.mark() - 1)
            self.xdotool("key", "F12")
            m = out.wait_for(r"kiln-host: saved frame (\d+) as (\S+)$")
            self.assertTrue(os.path.exists(os.path.join(tmp, m.group(2))))
            send_close(self.display, window)
            p.wait(20)
            self.assertEqual(p.returncode, 0, "\n".join(out.lines[-30:]))
            out.thread.join(5)
            out.wait_for(r"^window-test: Stop two after \d+ frames$")
            self.assertEqual(sum(l.startswith("window-test: Start") for l in out.lines), 2)

    def test_a_click_presses_the_sample_title_button(self):
        # The sample's title screen is a layout in the UI group 100; its play
        # button sits 140 units right of and 240 below the centre of a
        # 1136x640 frame.
        sample = os.path.join(HERE, "..", "..", "samples", "demo")
        with tempfile.TemporaryDirectory() as tmp:
            args = [HOST, "--assets", sample, "--external", os.path.join(tmp, "ext"), "--writable",
                    os.path.join(tmp, "wr"), "--window", "--size", "1136x640", "--fixed-dt", "0.016"]
            p = subprocess.Popen(args, env=self.env, cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True)
            self.addCleanup(p.stdout.close)
            self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
            out = Output(p.stdout)
            out.wait_for(r"^demo: title: caption 'KILN'$", timeout=60)
            window = self.xdotool("search", "--sync", "--name", "^Kiln$").split()[0]
            self.xdotool("mousemove", "--window", window, "708", "560", "mousedown", "1")
            out.wait_for(r"^demo: title: play pressed$")
            self.xdotool("mouseup", "1")
            out.wait_for(r"^demo: title: play released inside$")
            send_close(self.display, int(window))
            p.wait(30)
            self.assertEqual(p.returncode, 0, "\n".join(out.lines[-30:]))

    def test_without_a_display_one_line_and_exit_2(self):
        with tempfile.TemporaryDirectory() as tmp:
            base = [HOST, "--assets", ASSETS, "--external", os.path.join(tmp, "e"), "--writable",
                    os.path.join(tmp, "w"), "--window", "--frames", "3"]
            env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
            for display in (None, f":{free_display() + 50}"):
                if display:
                    env["DISPLAY"] = display
                r = subprocess.run(base, env=env, capture_output=True, text=True, timeout=30)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
                self.assertIn("--window", r.stderr)
                self.assertNotIn("window-test: Start", r.stdout)


if __name__ == "__main__":
    unittest.main()
