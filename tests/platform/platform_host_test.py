#!/usr/bin/env python3
"""kiln-host as the platform side: --device answers through the "Application"
table, the device events, and recordings converted to AMR byte for byte as
sox writes them."""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HOST = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
DEVICE = os.path.join(HERE, "host/device")
SOX = shutil.which("sox")

# Bytes of an AMR-NB storage frame (header byte included) by frame type.
FRAME_BYTES = {0: 13, 1: 14, 2: 16, 3: 18, 4: 20, 5: 21, 6: 27, 7: 32, 8: 6, 15: 1}


def run(tmp, *args, timeout=60):
    base = ["--external", os.path.join(tmp, "ext"), "--writable", os.path.join(tmp, "wr"), "--fixed-dt", "0.016"]
    p = subprocess.run([HOST, *base, *args], capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def app_lines(out):
    return dict(l[len("app: "):].split("=", 1) for l in out.splitlines() if l.startswith("app: ") and "=" in l)


def amr_frames(data):
    """Frame types of an AMR file; fails on a bad header or a cut frame."""
    assert data[:6] == b"#!AMR\n", data[:6]
    types, at = [], 6
    while at < len(data):
        ft = (data[at] >> 3) & 0x0F
        size = FRAME_BYTES[ft]
        assert at + size <= len(data), "cut frame"
        types.append(ft)
        at += size
    return types


def goertzel(samples, rate, freq):
    k = 2 * math.cos(2 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2


def pcm(samples):
    return struct.pack("<%dh" % len(samples), *samples)


def tone(n, freq=1000, amp=8000):
    return [int(amp * math.sin(2 * math.pi * freq * i / 8000)) for i in range(n)]


class DeviceFile(unittest.TestCase):
    def test_application_answers_from_the_device_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            rc, out, err = run(tmp, "--assets", DEVICE, "--device", os.path.join(DEVICE, "device.txt"),
                               "--events", os.path.join(DEVICE, "events.txt"), "--fail-on-lua-error")
            self.assertEqual(rc, 0, out + err)
        got = app_lines(out)
        expected = {
            "getDeviceID": "phone-42", "getMacAddress": "02:00:00:aa:bb:cc", "GetAppVersionName": "2.3.4",
            "getAppVersionCode": "57", "getVersionName": "2.3.4", "getVersionCode": "57",
            "getTargetPlatform": "3", "getNetworkType": "2", "getTotalMemory": "3072",
            "getAvailableExternalMemorySize": "1500", "getObbPath": "/sdcard/Android/obb/com.tamarind.lumo",
            "getCurrentLanguage": "zh", "getClipboardText": "copied text",
            "clipboardAfterSet": "h\u00e9llo \U0001F600",
        }
        self.assertEqual({k: got.get(k) for k in expected}, expected)
        self.assertIn("AndroidHost: jumpToURL https://example.invalid/page", out)
        self.assertIn("AndroidHost: installPackage /sdcard/update.apk", out)
        self.assertIn("app: OnNetworkChange 3", out)
        self.assertIn("++++++++++++onLowMemory++++++++++++", out)
        self.assertIn("app: Stop", out)

    def test_command_line_version_overrides_the_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            rc, out, err = run(tmp, "--assets", DEVICE, "--device", os.path.join(DEVICE, "device.txt"),
                               "--version-code", "99", "--frames", "3")
            self.assertEqual(rc, 0, out + err)
        got = app_lines(out)
        self.assertEqual((got["getAppVersionCode"], got["GetAppVersionName"]), ("99", "2.3.4"))

    def test_language_other_than_chinese_is_en(self):
        with tempfile.TemporaryDirectory() as tmp:
            dev = os.path.join(tmp, "dev.txt")
            with open(dev, "w") as f:
                f.write("language=fr_FR\n")
            rc, out, err = run(tmp, "--assets", DEVICE, "--device", dev, "--frames", "2")
            self.assertEqual(rc, 0, out + err)
        self.assertEqual(app_lines(out)["getCurrentLanguage"], "en")

    def test_bad_lines_exit_2_naming_them(self):
        cases = [
            ("device", "deviceId=a\nnonsense\n", "line 2"),
            ("device", "totalMemory=lots\n", "line 1"),
            ("device", "colour=blue\n", "unknown key 'colour'"),
            ("events", "1 netspeed fast\n", "line 1"),
            ("events", "# c\n2 imagesaved\n", "line 2"),
            ("events", "1 convert only-one\n", "line 1"),
            ("events", "1 lowmemory now\n", "line 1"),
        ]
        for kind, text, needle in cases:
            with self.subTest(kind=kind, text=text), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, "f.txt")
                with open(path, "w") as f:
                    f.write(text)
                rc, out, err = run(tmp, "--assets", DEVICE, "--" + kind, path, "--frames", "2")
                self.assertEqual(rc, 2, out + err)
                self.assertIn(needle, err)
                self.assertNotIn("app: Stop", out)


class PickerScriptClass(unittest.TestCase):
    def test_picked_image_reaches_the_script_and_becomes_the_head_image(self):
        with tempfile.TemporaryDirectory() as tmp:
            events = os.path.join(tmp, "events.txt")
            face = os.path.join(HERE, "host/picker/face.png")
            with open(events, "w") as f:
                f.write("2 imagesaved %s\n3 imagesaved %s\n5 quit\n" % (face, face))
            rc, out, err = run(tmp, "--assets", os.path.join(HERE, "host/picker"), "--events", events,
                               "--fail-on-lua-error")
            self.assertEqual(rc, 0, out + err)
            with open(os.path.join(tmp, "wr", "head", "head.png")) as f:
                self.assertEqual(f.read(), "face bytes")
        lines = [l for l in out.splitlines() if l.startswith("picker: ")]
        self.assertEqual(lines, [
            "picker: same instance true",
            "picker: code 1 " + face,
            "picker: saved true face bytes",
            "picker: escaped false",
            "picker: destroyed",
            "picker: Stop",
        ])
        self.assertIn("AndroidHost: openPhoto", out)
        self.assertIn("AndroidHost: openCamera", out)
        self.assertEqual(out.count("AndroidHost: openPhoto"), 1)
        self.assertIn("invalid 'self' in function 'openPhoto'", out)
        self.assertIn("unsafe path refused: ../escape.png", out)


@unittest.skipUnless(SOX, "sox is not installed (tools/install-deps.sh)")
class AmrConversion(unittest.TestCase):
    CASES = {
        "tone": pcm(tone(8000)),
        "silence": pcm([0] * 4000),
        "bursts": pcm([s for _ in range(4) for s in [0] * 1600 + tone(800, 440, 12000)]),
        "partial": pcm(tone(160 * 7 + 33)),
        "odd": pcm(tone(160 * 3)) + b"\x7f",
        "empty": b"",
    }

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        with open(os.path.join(d, "events.txt"), "w") as ev:
            for i, (name, data) in enumerate(cls.CASES.items()):
                with open(os.path.join(d, name + ".pcm"), "wb") as f:
                    f.write(data)
                ev.write("%d convert %s %s\n" % (i + 1, os.path.join(d, name + ".pcm"), os.path.join(d, name + ".amr")))
            ev.write("1 convert %s %s\n" % (os.path.join(d, "missing.pcm"), os.path.join(d, "missing.amr")))
            ev.write("1 convert %s %s\n" % (os.path.join(d, "tone.pcm"), os.path.join(d, "no-dir/x.amr")))
        rc, out, err = run(d, "--assets", DEVICE, "--events", os.path.join(d, "events.txt"), "--frames", "10")
        cls.out = out
        assert rc == 0, out + err

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def test_byte_identical_to_sox(self):
        for name in self.CASES:
            with self.subTest(name):
                ref = self.path(name + ".sox.amr")
                subprocess.run([SOX, "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1",
                                self.path(name + ".pcm"), "-C", "7", "-t", "amr-nb", ref], check=True, timeout=30)
                with open(self.path(name + ".amr"), "rb") as a, open(ref, "rb") as b:
                    ours, theirs = a.read(), b.read()
                self.assertEqual(ours, theirs)

    def test_frame_count_and_tone_survive(self):
        for name, data in self.CASES.items():
            with self.subTest(name):
                with open(self.path(name + ".amr"), "rb") as f:
                    frames = amr_frames(f.read())
                self.assertEqual(len(frames), math.ceil((len(data) // 2) / 160))
        with open(self.path("tone.amr"), "rb") as f:
            self.assertTrue(all(t == 7 for t in amr_frames(f.read())))
        decoded = subprocess.run([SOX, self.path("tone.amr"), "-t", "raw", "-e", "signed", "-b", "16", "-"],
                                 capture_output=True, check=True, timeout=30).stdout
        samples = struct.unpack("<%dh" % (len(decoded) // 2), decoded)[800:]
        at_tone = goertzel(samples, 8000, 1000)
        for other in (300, 2500, 3300):
            self.assertGreater(at_tone, 100 * goertzel(samples, 8000, other))

    def test_failures_log_and_leave_no_file(self):
        self.assertIn("changePcmToAmrAndSave: cannot open " + self.path("missing.pcm"), self.out)
        self.assertIn("changePcmToAmrAndSave: cannot write " + self.path("no-dir/x.amr"), self.out)
        self.assertFalse(os.path.exists(self.path("missing.amr")))
        self.assertFalse(os.path.exists(self.path("no-dir")))


if __name__ == "__main__":
    unittest.main()
