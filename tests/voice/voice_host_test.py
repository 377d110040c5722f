#!/usr/bin/env python3
"""The voice bridge's script interface through kiln-host and the stand-in
voice service, one scenario of tests/voice/host/scripts/main.lua per case."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HOST = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "host")

PLAYING = "audio enabled=true music=false effects=false"
HELD = "audio enabled=false music=true effects=true"
EVENT = re.compile(r"^event (\S+) (.*) \| frame (\d+) \| (audio .*)$")


def run(scenario, script=None, env=None, extra=()):
    with tempfile.TemporaryDirectory() as tmp:
        args = [HOST, "--assets", ASSETS, "--external", os.path.join(tmp, "ext"), "--writable",
                os.path.join(tmp, "wr"), "--frames", "30000", "--fail-on-lua-error", *extra]
        if script is not None:
            path = os.path.join(tmp, "voice.jsonl")
            with open(path, "w") as f:
                f.write("\n".join(json.dumps(line) if isinstance(line, dict) else line for line in script) + "\n")
            args += ["--voice-script", path]
        full_env = dict(os.environ, VOICE_SCENARIO=scenario, **(env or {}))
        p = subprocess.run(args, capture_output=True, text=True, timeout=60, env=full_env)
        voice_dir = os.path.isdir(os.path.join(tmp, "wr", "voice"))
    return p.returncode, p.stdout, p.stderr, voice_dir


def voice_lines(out):
    return [l[len("voice: "):] for l in out.splitlines() if l.startswith("voice: ")]


def events(out):
    found = []
    for l in voice_lines(out):
        m = EVENT.match(l)
        if m:
            found.append((m.group(1), m.group(2), int(m.group(3)), m.group(4)))
    return found


def sent(out):
    """(module, command, packet) of every logged command; every packet must be JSON."""
    cmds = []
    for l in out.splitlines():
        if l.startswith("YVIM_SendCmd "):
            _, module, command, packet = l.split(" ", 3)
            cmds.append((int(module), command, json.loads(packet)))
    return cmds


def rule(on, notify, fields, after_ms=20):
    return {"on": on, "after_ms": after_ms, "notify": notify, "fields": fields}


RECORD_SCRIPT = [rule("0x19001", "stopRecord", [12, "v/a.amr", "x"]),
                 rule("0x19003", "finishPlay", [0, "ok", "p"])]

# name -> (scenario, script, env, expected (event, data, audio at the event) in order, further lines in order)
CASES = {
    "login success": ("login", [rule("0x11002", "login", [0, "", "77"])], {},
                      [("login", "login succeedUId:77", PLAYING)], []),
    "login failure": ("login", [rule("0x11002", "login", [3, "bad token", ""])], {},
                      [("login", "login Error:bad token", PLAYING)], []),
    "record and play": ("record", RECORD_SCRIPT, {},
                        [("startRecord", "v/a.amr#1#x", HELD), ("stopRecord", "12#v/a.amr#x", PLAYING),
                         ("playRecord", "http://voice.invalid/m1#v/a.amr#p", HELD),
                         ("finishPlay", "0#ok#p", PLAYING)],
                        ["before " + PLAYING, "during record " + HELD, "after record " + PLAYING,
                         "during play " + HELD, "after play " + PLAYING]),
    "a muted game stays muted": ("muted", RECORD_SCRIPT, {},
                                 [("startRecord", "v/a.amr#1#x", HELD),
                                  ("stopRecord", "12#v/a.amr#x", "audio enabled=false music=false effects=true"),
                                  ("playRecord", "http://voice.invalid/m1#v/a.amr#p", HELD),
                                  ("finishPlay", "0#ok#p", "audio enabled=false music=false effects=true")],
                                 ["before audio enabled=false music=false effects=true",
                                  "after play audio enabled=false music=false effects=true"]),
    "progress echoes the volume": ("progress", [rule("0x19000", "recordVoice", ["level 3"]),
                                                rule("0x19001", "stopRecord", [4, "v/b.amr", ""])], {},
                                   [("startRecord", "v/b.amr#0#", HELD), ("recordVoice", "55#level 3", HELD),
                                    ("stopRecord", "4#v/b.amr#", PLAYING)], []),
    "second start while recording": ("second_start", [rule("0x19001", "stopRecord", [2, "v/1.amr", "first"])], {},
                                     [("startRecord", "v/1.amr#1#first", HELD),
                                      ("startRecord", "v/2.amr#1#second", HELD),
                                      ("playRecord", "http://voice.invalid/m##during", HELD),
                                      ("stopRecord", "2#v/1.amr#first", PLAYING)],
                                     ["while recording " + HELD, "after " + PLAYING]),
    "failed init": ("init_fail", [{"init": "fail"}], {},
                    [("startRecord", "v/a.amr#1#x", PLAYING), ("playRecord", "http://voice.invalid/m##y", PLAYING)],
                    ["before " + PLAYING, "after start " + PLAYING, "after play " + PLAYING]),
    "app id not 7 digits": ("init_fail", None, {"KILN_VOICE_APP_ID": "123456"},
                            [("startRecord", "v/a.amr#1#x", PLAYING),
                             ("playRecord", "http://voice.invalid/m##y", PLAYING)],
                            ["after start " + PLAYING, "after play " + PLAYING]),
    "no callback": ("no_callback", [rule("0x19001", "stopRecord", [1, "v/a.amr", "x"])], {}, [],
                    ["during " + HELD, "restored " + PLAYING]),
    "destroy inside the callback": ("destroy", [rule("0x19000", "stopRecord", [1, "v/a.amr", "x"])], {},
                                    [("startRecord", "v/a.amr#1#x", HELD)],
                                    ["destroyed in callback " + PLAYING, "after start returned " + PLAYING,
                                     "calls on the old handle", "done"]),
}


class VoiceScenarios(unittest.TestCase):
    def check(self, name):
        scenario, script, env, expected, lines = CASES[name]
        rc, out, err, voice_dir = run(scenario, script, env)
        self.assertEqual(rc, 0, out + err)
        lines_seen = voice_lines(out)
        self.assertIn("done", lines_seen, out)
        self.assertTrue(voice_dir, "the writable directory's voice/ was not made")
        self.assertEqual([(e[0], e[1], e[3]) for e in events(out)], expected, out)
        positions = [lines_seen.index(l) for l in lines]
        self.assertEqual(positions, sorted(positions), out)
        sent(out)  # every packet parses
        return out

    def test_table(self):
        for name in CASES:
            with self.subTest(name):
                out = self.check(name)
                cmds = [c[1] for c in sent(out)]
                if name == "login success":
                    self.assertEqual(cmds, ["0x11002", "0x19014"])
                    self.assertEqual(sent(out)[0][2], {"nickname": "hero", "uid": "u42"})
                    self.assertIn('YVIM_SendCmd 1 0x11002 {"nickname":"hero","uid":"u42"}', out)
                    self.assertEqual(sent(out)[1][2], {"seconds": 60, "flag": True})
                    # The limit is set before the script hears of the login.
                    self.assertLess(out.index("0x19014"), out.index("voice: event login"))
                if name == "login failure":
                    self.assertEqual(cmds, ["0x11002"])
                if name == "second start while recording":
                    self.assertEqual(cmds, ["0x19000", "0x19001"])
                    self.assertEqual(out.count("\nisRecording\n"), 2, out)
                if name in ("failed init", "app id not 7 digits"):
                    self.assertIn("YVIM_Init: Fail.", out)
                    self.assertNotIn("YVIM_SendCmd", out)
                    self.assertEqual(out.count("YVSDK not Init."), 3, out)
                if name == "destroy inside the callback":
                    self.assertIn("CallBackFunc not find: 0x19002 ", out)
                    self.assertIn("invalid 'self' in function 'KilnYVTool:stopRecord'", out)

    def test_login_names_that_need_escaping(self):
        for nick, uid in [('he said "hi"', "u\\1"), ("back\\slash\\", 'q"uote'), ("tab\there", "ctl\x01")]:
            with self.subTest(nick=nick):
                rc, out, err, _ = run("login", None, {"VOICE_NICK": nick, "VOICE_UID": uid})
                self.assertEqual(rc, 0, out + err)
                self.assertEqual(sent(out)[0][2], {"nickname": nick, "uid": uid})
                # The default service reads the uid back out of the packet.
                self.assertEqual([e[1] for e in events(out)], ["login succeedUId:" + uid])

    def test_notifications_posted_together_arrive_in_consecutive_frames(self):
        script = [rule("start", "upLoadFile", [0, "", "http://voice.invalid/f1", 100], after_ms=30),
                  rule("start", "downLoadFile", [0, "", "v/f1.amr", 100], after_ms=10)]
        rc, out, err, _ = run("together", script)
        self.assertEqual(rc, 0, out + err)
        got = events(out)
        self.assertEqual([(e[0], e[1]) for e in got],
                         [("upLoadFile", "0##http://voice.invalid/f1#100"), ("downLoadFile", "0##v/f1.amr#100")])
        self.assertEqual(got[1][2], got[0][2] + 1, out)

    def test_wrong_counts_raise_and_wrong_types_do_nothing(self):
        rc, out, err, _ = run("wrong_counts", [])
        self.assertEqual(rc, 0, out + err)
        expected = [("startRecord", 2, 3), ("playRecord", 1, 3), ("setVolumn", 0, 1), ("setCallback", 2, 1),
                    ("cpLogin", 3, 2), ("stopRecord", 1, 0), ("getInstance", 1, 0)]
        text = "\n".join(voice_lines(out))
        for method, got, want in expected:
            self.assertIn("%s ok=false err=[KilnYVTool:%s has wrong number of arguments: %d, was expecting %d \\n]"
                          % (method, method, got, want), text)
        self.assertEqual(events(out), [])
        self.assertNotIn("YVIM_SendCmd", out)
        self.assertIn("after wrong types " + PLAYING, voice_lines(out))

    def test_default_service_answers_the_sample_flow(self):
        rc, out, err, _ = run("record", None)
        self.assertEqual(rc, 0, out + err)
        names = [e[0] for e in events(out)]
        self.assertEqual(names, ["startRecord", "stopRecord", "playRecord", "finishPlay"])

    def test_sample_game_sends_fetches_and_plays_a_message(self):
        with tempfile.TemporaryDirectory() as tmp:
            p = subprocess.run([HOST, "--assets", os.path.join(HERE, "..", "..", "samples", "demo"), "--external",
                                os.path.join(tmp, "ext"), "--writable", os.path.join(tmp, "wr"), "--frames", "4000"],
                               capture_output=True, text=True, timeout=240)  # the whole sample: slow on a busy machine
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("demo: voice message sent, fetched and played", p.stdout)
        self.assertIn("demo: voice startRecord voice/demo.amr#1#demo (sounds held)", p.stdout)

    def test_bad_script_lines_exit_2_naming_the_line(self):
        cases = [
            ('{"on": "0x19001", "notify": "stopRecord", "fields": [1, "a"]}', "line 2"),
            ('{"on": "0x12345", "notify": "login", "fields": [0, "", "u"]}', "line 2"),
            ('{"on": "start", "notify": "shout", "fields": []}', "line 2"),
            ('{"on": "start", "notify": "login", "fields": ["0", "", "u"]}', "line 2"),
            ('{"on": "start", "after_ms": -1, "notify": "login", "fields": [0, "", "u"]}', "line 2"),
            ('{"init": "maybe"}', "line 2"),
            ('{"on": "start", "notify": "login", "fields": [0, "", "u"], "extra": 1}', "line 2"),
            ("not json", "line 2"),
        ]
        for bad, where in cases:
            with self.subTest(bad=bad):
                rc, out, err, _ = run("login", ["# a comment", bad])
                self.assertEqual(rc, 2, out + err)
                self.assertIn("voice script", err)
                self.assertIn(where, err)
        with tempfile.TemporaryDirectory() as tmp:
            p = subprocess.run([HOST, "--voice-script", os.path.join(tmp, "missing.jsonl")], capture_output=True,
                               text=True, timeout=30)
            self.assertEqual(p.returncode, 2)
            self.assertIn("cannot read the voice script", p.stderr)


if __name__ == "__main__":
    unittest.main()
