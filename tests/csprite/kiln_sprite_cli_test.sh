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
# Hostile inputs: each ends with exit 1 and its message (no abort, no stack
# overflow, no endless read of a device or a FIFO).
mkdir -p "$work/adir"
mkfifo "$work/fifo"
desc() { printf '{"animations":[{"name":"a","frames":["%s"]}]}' "$1" >"$work/$2"; }
desc adir frame-dir.json
desc /dev/zero frame-device.json
desc fifo frame-fifo.json
python3 -c 'import sys; sys.stdout.write("{\"animations\":" + "[" * 1000000)' >"$work/deep.json"
head -c $((16 * 1024 * 1024 + 1)) /dev/zero | tr '\0' ' ' >"$work/huge.json"
expect_failure() {  # message, then the arguments
  local message=$1 rc=0
  shift
  timeout 20 "$tool" "$@" >/dev/null 2>"$work/err" || rc=$?
  if [ "$rc" -ne 1 ]; then echo "kiln-sprite $*: exit $rc, not 1"; cat "$work/err"; exit 1; fi
  if ! grep -qF -- "$message" "$work/err"; then echo "kiln-sprite $*: no \"$message\""; cat "$work/err"; exit 1; fi
}
expect_failure "is a directory" pack "$work/frame-dir.json" "$work/o.csprite"
expect_failure "not a regular file" pack "$work/frame-device.json" "$work/o.csprite"
expect_failure "not a regular file" pack "$work/frame-fifo.json" "$work/o.csprite"
expect_failure "is a directory" pack "$work/adir" "$work/o.csprite"
expect_failure "is not a JSON object: " pack "$work/deep.json" "$work/o.csprite"
expect_failure "larger than" pack "$work/huge.json" "$work/o.csprite"
expect_failure "is a directory" info "$work/adir"
expect_failure "not a regular file" info /dev/zero
expect_failure "not a regular file" info "$work/fifo"
# The help describes the description file: every key and an example.
help=$("$tool" --help)
for key in images separateAlpha premultipliedAlpha jpegQuality maxAtlasSize padding animations name frames \
           image delay offset twin loop sort aliases target regions animation value kind rects Example; do
  grep -q "\"$key\"\|$key:" <<<"$help" || { echo "--help does not describe \"$key\""; exit 1; }
done
echo "kiln-sprite cli: ok"
