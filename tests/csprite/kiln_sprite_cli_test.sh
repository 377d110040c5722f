#!/usr/bin/env bash
# kiln-sprite pack and info through the command line.
set -euo pipefail
tool=$1 fixtures=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
"$tool" pack "$fixtures/hero.json" "$work/hero.csprite" --key kiln-fixture-key --scramble
info=$("$tool" info "$work/hero.csprite" --key kiln-fixture-key)
echo "$info"
grep -q "^scrambled file" <<<"$info"
grep -q "walk: loop 0, delay 100 ms, sort (12, -30), 3 frames, twin walk_mirror" <<<"$info"
grep -q "run -> walk" <<<"$info"
grep -q "door: value 7, kind 1, 2 rects \[0 0 10 20\] \[30 0 10 20\]" <<<"$info"
# The wrong key leaves the tables scrambled: refused, not misread.
if "$tool" info "$work/hero.csprite" --key wrong-key-000000 >/dev/null 2>&1; then
  echo "a wrong key was accepted"; exit 1
fi
# A description naming a missing frame fails with a message.
printf '{"animations":[{"name":"a","frames":["nope.png"]}]}' >"$work/bad.json"
if "$tool" pack "$work/bad.json" "$work/bad.csprite" 2>"$work/err"; then echo "bad description packed"; exit 1; fi
grep -q "cannot read" "$work/err"
echo "kiln-sprite cli: ok"
