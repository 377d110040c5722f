#!/usr/bin/env bash
# Installs what is missing, builds Release, and runs the sample game headless.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh

ROOT=$PWD
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=$ROOT
export CCACHE_NOHASHDIR=1
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKILN_BUILD_TESTS=OFF -DKILN_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j "${KILN_JOBS:-$(nproc)}"

OUT=$ROOT/build-release/demo-run
mkdir -p "$OUT"
rm -rf "$OUT/frames"  # only this run's frames
echo "run.sh: the library's own log lines are interleaved with the sample's \"demo:\" lines below"
echo "run.sh: running the sample game (samples/demo) for 300 frames, saving every 100th frame"
./build-release/host/kiln-host --assets samples/demo --external "$OUT/external" --writable "$OUT/writable" \
  --frames 300 --fixed-dt 0.016 --save-frames "$OUT/frames" --save-every 100 "$@"
saved=$(find "$OUT/frames" -maxdepth 1 -name 'frame_*.png' 2>/dev/null | sort)
echo "run.sh: saved $(printf '%s' "$saved" | grep -c . || true) frame(s): $(printf '%s ' $saved)"
echo "run.sh: running the sample game against tools/game-server on a free loopback port (real clock)"
# The server picks a free port, hands it to the game as KILN_GAME_SERVER and
# stops when the game ends.
python3 tools/game-server/game_server.py --exec -- \
  ./build-release/host/kiln-host --assets samples/demo --external "$OUT/external" --writable "$OUT/writable" \
  --frames 100000 "$@"
if command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]]; then
  echo "run.sh: running the sample game against an update site served by nginx on a free loopback port"
  # tools/update-server makes the site (the pack list and the patch packs) from
  # the demo's old and new content; the game ships the old content, checks for
  # an update at start, applies it and shows the new content. The server
  # hands its address to the game as KILN_UPDATE_URL and stops when it ends.
  UPDATE=$OUT/update
  python3 tools/update-server/update_server.py site --old samples/demo-update/old --new samples/demo-update/new \
    --out "$UPDATE" --old-packs 1 --new-packs 2 --kiln-pack build-release/tools/kiln-pack/kiln-pack
  rm -rf "$UPDATE/assets" "$UPDATE/data"
  cp -r samples/demo "$UPDATE/assets"
  cp "$UPDATE/client/game.data" "$UPDATE/client/Version.xml" "$UPDATE/assets/"
  python3 tools/update-server/update_server.py serve --site "$UPDATE/site" --exec -- \
    ./build-release/host/kiln-host --assets "$UPDATE/assets" --external "$UPDATE/data/external" \
    --writable "$UPDATE/data/writable" --frames 100000 "$@"
fi
echo "run.sh: done; data directories and saved frames (frames/) under $OUT"
