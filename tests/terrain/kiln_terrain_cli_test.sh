#!/bin/sh
# kiln-terrain against the independent writer: build from a description,
# info on both writers' files (the same calls), a block file, slices, and
# the failures (a rejected file prints the loader's line and exits 1).
set -eu
tool=$1 fixtures=$2 work=$3 src=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

for s in 0 1; do
  "$tool" build "$fixtures/tool$s.desc" "$work/tool$s.terrain" --block "$work/tool$s.block" >/dev/null
  "$tool" info "$work/tool$s.terrain" > "$work/ours$s.txt"
  "$tool" info "$fixtures/tool$s.terrain" > "$work/theirs$s.txt"
  cmp -s "$work/ours$s.txt" "$fixtures/tool$s.expected" || { diff "$work/ours$s.txt" "$fixtures/tool$s.expected"; fail "tool$s built"; }
  cmp -s "$work/theirs$s.txt" "$fixtures/tool$s.expected" || fail "tool$s from the writer"
  "$tool" info "$fixtures/tool$s.terrain" --block "$work/tool$s.block" > "$work/block$s.txt"
  [ "$(tail -n 1 "$work/block$s.txt")" = "$(tail -n 1 "$work/ours$s.txt")" ] || fail "block planes for tool$s"
  [ "$(wc -l < "$work/block$s.txt")" -eq $(( $(wc -l < "$work/ours$s.txt") + 1 )) ] || fail "block adds one call"
done
for name in $(cat "$fixtures/cases.txt"); do
  "$tool" info "$fixtures/$name.terrain" | cmp -s - "$fixtures/$name.expected" || fail "info on $name"
done

# A rejected file: the loader's line, exit 1.
head -c 40 "$fixtures/sel1.terrain" > "$work/cut.terrain"
if "$tool" info "$work/cut.terrain" > "$work/cut.txt"; then fail "a cut file was accepted"; fi
grep -q "Terrain file $work/cut.terrain rejected: the body is not a complete zlib stream" "$work/cut.txt" || fail "cut file line"
printf 'slice 0\nscene 10 10\n' > "$work/bad.desc"
if "$tool" build "$work/bad.desc" "$work/bad.terrain" 2>"$work/bad.txt"; then fail "slice 0 was built"; fi
grep -q "line 1: slice size must be a positive integer" "$work/bad.txt" || fail "bad description line"
printf 'slice 64\nscene 120 60\nplane walk\n11\n' > "$work/grid.desc"
if "$tool" build "$work/grid.desc" "$work/grid.terrain" 2>"$work/grid.txt"; then fail "a short grid was built"; fi
grep -q "plane at line 3: 1 rows, the scene has 2" "$work/grid.txt" || fail "grid shape line"

# Slices: a 256-pixel picture cut by 128 gives 0101 0102 0201 0202.
python3 "$src/make_quadrants.py" "$work/quad.png" 256
"$tool" slices "$work/quad.png" "$work/slices" --slice 128 | grep -q "4 slices (2 columns, 2 rows)" || fail "slices"
for n in 0101 0102 0201 0202; do [ -s "$work/slices/$n.csprite" ] || fail "slice $n"; done
if "$tool" slices "$work/quad.png" "$work/slices" --slice 0 2>/dev/null; then fail "slice 0 accepted"; fi
# A Moving AI map: map cell (x, y) is zone cell (x + 1, y + 1); the way to
# the inside of the ring goes round its open corner.
cat > "$work/ring.map" <<'MAP'
type octile
height 4
width 6
map
......
.@@@@.
.@..@.
...@..
MAP
"$tool" from-map "$work/ring.map" "$work/ring.terrain" | grep -q "6x4 map, 17 passable cells, zone grid 7x5" || fail "from-map"
"$tool" info "$work/ring.terrain" | grep -q "^CreateZoneInfo 7 5 " || fail "from-map planes"
printf '1 1 0\n1 2 0\n1 4 0\n2 4 0\n3 4 0\n3 3 0\n' > "$work/way.expected"
"$tool" path "$work/ring.terrain" --from 1,1 --to 3,3 > "$work/way.txt" || fail "no way into the ring"
cmp -s "$work/way.txt" "$work/way.expected" || { cat "$work/way.txt"; fail "waypoints"; }
if "$tool" path "$work/ring.terrain" --from 1,1 --to 3,2 > "$work/none.txt"; then fail "a way into a wall"; fi
grep -qx "no path" "$work/none.txt" || fail "no path line"
printf 'type octile\nheight 2\nwidth 3\nmap\n...\n..\n' > "$work/short.map"
if "$tool" from-map "$work/short.map" "$work/short.terrain" 2>"$work/short.txt"; then fail "a short row was taken"; fi
grep -q "row 1 is not 3 cells wide" "$work/short.txt" || fail "short row line"
echo "kiln-terrain cli: ok"
