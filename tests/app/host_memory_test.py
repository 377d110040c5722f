#!/usr/bin/env python3
"""kiln-host's peak memory does not grow with the number of frames: the
headless view keeps at most two frames in flight (a pbuffer swap never
blocks, so the software rasteriser could otherwise queue frames without
bound). Compares the peak resident set of a long and a short run of the
sample; asserts memory only, never time."""
import os
import subprocess
import sys
import tempfile
import unittest

HOST = sys.argv.pop(1)
SAMPLE = sys.argv.pop(1)


def peak_rss_kib(frames):
    with tempfile.TemporaryDirectory() as tmp:
        p = subprocess.Popen([HOST, "--assets", SAMPLE, "--external", os.path.join(tmp, "e"),
                              "--writable", os.path.join(tmp, "w"), "--frames", str(frames), "--fixed-dt", "0.016"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        assert p.returncode == 0, "kiln-host exited %d" % p.returncode
        return usage.ru_maxrss


class FramesInFlight(unittest.TestCase):
    def test_peak_memory_does_not_grow_with_the_frame_count(self):
        short = peak_rss_kib(200)
        long = peak_rss_kib(2000)
        print("peak RSS: 200 frames %d KiB, 2000 frames %d KiB" % (short, long))
        self.assertLessEqual(long, short * 1.5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
